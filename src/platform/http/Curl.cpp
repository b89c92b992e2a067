/*
 * Sets libcurl up once per process and keeps one process-wide share handle through which every
 * attached easy handle sees the same cookies, guarded by one mutex per kind of shared data. The
 * share is built on first use, which also loads cookies.txt from the data folder line by line.
 * CookieJar's attach, save and clear all reach that one share: attach hooks a request's handle to
 * it, while save and clear use a throwaway easy handle on the share to read or wipe the cookies.
 */
#include "platform/http/Curl.h"

#include <array>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/Config.h"
#include "platform/PropertyList.h"

namespace qn::http {

// std::call_once runs curl_global_init exactly once; concurrent first callers wait until it has
// finished.
void ensureCurlInitialized() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

std::filesystem::path jarFile() {
  return Config::shared().dataDir() / "cookies.txt";
}

// The share handle with a lock per kind of shared data, as libcurl asks for threads.
class CookieShare {
 public:
  // The lock callbacks and their user data are set before cookie sharing is turned on and before
  // load() adds cookies, so every access to the shared cookies goes through the mutexes.
  CookieShare() {
    ensureCurlInitialized();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CookieShare::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CookieShare::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    load();
  }
  CURLSH* get() const { return share_; }

  // A fresh easy handle on the share is the only way to read or change the shared cookies outside
  // a transfer; load, save and clear each use one.
  EasyHandle attachedHandle() const {
    EasyHandle h(curl_easy_init());
    curl_easy_setopt(h.get(), CURLOPT_SHARE, share_);
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");
    return h;
  }

 private:
  // A missing or unreadable file leaves `in` failed, so getline stops at once and the jar starts
  // empty. Each kept line is handed to libcurl as one cookie line.
  void load() {
    std::ifstream in(jarFile());
    std::string line;
    auto h = attachedHandle();
    while (std::getline(in, line)) {
      // "#HttpOnly_" lines are cookies; other "#" lines are comments.
      if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
      curl_easy_setopt(h.get(), CURLOPT_COOKIELIST, line.c_str());
    }
  }
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // Shared and exclusive access both take the same mutex; `data` indexes the array.
    static_cast<CookieShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CookieShare*>(self)->mutexes_.at(static_cast<std::size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

CookieShare& cookieShare() {
  // Never destroyed: transfers on other threads may still use it while the process exits.
  static auto* share = new CookieShare();
  return *share;
}

}  // namespace

void CookieJar::attach(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SHARE, cookieShare().get());
  curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookie engine on, nothing read here
}

// Collects every shared cookie as a cookie-file line under the header line, frees libcurl's list,
// then writes the text in one step. False when libcurl cannot list the cookies or the write fails.
bool CookieJar::save() {
  auto h = cookieShare().attachedHandle();
  curl_slist* cookies = nullptr;
  if (curl_easy_getinfo(h.get(), CURLINFO_COOKIELIST, &cookies) != CURLE_OK) return false;
  std::string text = "# Netscape HTTP Cookie File\n";
  for (auto* c = cookies; c; c = c->next) (text += c->data) += '\n';
  curl_slist_free_all(cookies);
  return writeFileAtomically(jarFile().string(), text);
}

// Only the cookies in memory go; cookies.txt keeps its contents until the next save().
void CookieJar::clear() {
  auto h = cookieShare().attachedHandle();
  curl_easy_setopt(h.get(), CURLOPT_COOKIELIST, "ALL");
}

}  // namespace qn::http
