#pragma once
// libcurl's process-wide pieces: one-time initialisation and the cookie jar every request
// shares (persisted 0600 in the data folder).
#include <curl/curl.h>

#include <memory>

namespace qn::http {

// Initialises libcurl once; cheap after the first call.
void ensureCurlInitialized();

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

class CookieJar {
 public:
  // Attaches the shared jar to `easy` (loading the jar file on first use).
  static void attach(CURL* easy);
  // Writes the jar to cookies.txt in the data folder, mode 0600. False when it could not.
  static bool save();
  // Forgets every cookie in memory (a new profile or account).
  static void clear();
};

}  // namespace qn::http
