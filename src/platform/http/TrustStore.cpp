#include "platform/http/TrustStore.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/Log.h"
#include "platform/http/Curl.h"

namespace qn::http {

void TrustStoreFree::operator()(x509_store_st* store) const {
  X509_STORE_free(store);
}

namespace {

// What tells a changed file from the one read.
struct FileStamp {
  bool exists = false;
  std::filesystem::file_time_type modified{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const std::string& path) {
  FileStamp stamp;
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return stamp;
  stamp.modified = std::filesystem::last_write_time(path, ec);
  stamp.size = std::filesystem::file_size(path, ec);
  stamp.exists = !ec;
  return stamp;
}

// libcurl's built-in CA bundle and directory, where it would have read them itself.
struct SystemPaths {
  std::string bundle;
  std::string directory;
};

const SystemPaths& systemPaths() {
  static const SystemPaths paths = [] {
    ensureCurlInitialized();
    SystemPaths p;
    EasyHandle probe(curl_easy_init());
    char* text = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &text) == CURLE_OK && text)
      p.bundle = text;
    text = nullptr;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &text) == CURLE_OK && text)
      p.directory = text;
    return p;
  }();
  return paths;
}

TrustStoreRef readStore(const SystemPaths& paths, const std::string& extraCaFile,
                        bool extraExists) {
  TrustStoreRef store(X509_STORE_new());
  if (!store) return nullptr;
  // As libcurl sets it: a trusted intermediate is enough to end a chain.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  if (!paths.bundle.empty() && X509_STORE_load_file(store.get(), paths.bundle.c_str()) != 1)
    log("Could not read the system CA bundle {}", paths.bundle);
  // Looked up by hash when needed, so adding the directory costs nothing now.
  if (!paths.directory.empty()) X509_STORE_load_path(store.get(), paths.directory.c_str());
  if (extraExists && X509_STORE_load_file(store.get(), extraCaFile.c_str()) != 1)
    log("Could not load the CA file {}", extraCaFile);
  // Each certificate caches its parsed extensions on first use. OpenSSL does that under the
  // certificate's lock and publishes it with an atomic flag that later readers check without
  // the lock: sound, but invisible to ThreadSanitizer in the uninstrumented libcrypto, which
  // then reports two verifying threads as racing (ASN1_STRING_cmp against ASN1_STRING_set).
  // Filled here, before any other thread sees the store, these caches are only ever read
  // (a CA found later in the system's folder by its hash is cached as before).
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i)
    if (X509* cert = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i)))
      X509_check_purpose(cert, -1, 0);
  return store;
}

}  // namespace

TrustStoreRef sharedTrustStore(const std::string& extraCaFile) {
  struct Cached {
    std::string extraCaFile;
    FileStamp extra;
    FileStamp bundle;
    TrustStoreRef store;
  };
  // Never destroyed: transfers on other threads may still connect while the process exits.
  static auto* mutex = new std::mutex;
  static auto* cached = new Cached;

  const SystemPaths& paths = systemPaths();
  FileStamp bundle = stampOf(paths.bundle);
  FileStamp extra = stampOf(extraCaFile);
  std::lock_guard lock(*mutex);
  if (!cached->store || cached->extraCaFile != extraCaFile || cached->extra != extra ||
      cached->bundle != bundle) {
    cached->store = readStore(paths, extraCaFile, extra.exists);
    cached->extraCaFile = extraCaFile;
    cached->extra = extra;
    cached->bundle = bundle;
  }
  if (!cached->store || X509_STORE_up_ref(cached->store.get()) != 1) return nullptr;
  return TrustStoreRef(cached->store.get());
}

}  // namespace qn::http
