/*
 * Wraps libcurl's URL parser for three jobs: reducing a URL to its origin (lowercased scheme and
 * host, with the port always filled in), resolving a reference against a base, and vetting the
 * configured api_base. api_base is accepted over https, or over http only when insecure_testing is
 * set. Credentials may go only to an https URL whose origin equals api_base's.
 */
#include "platform/http/Origin.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "platform/Config.h"
#include "platform/Log.h"

namespace qn::http {

namespace {
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// None when libcurl cannot give the part or gives none; libcurl's string is freed once it has been
// copied.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(u, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lower(std::string s) {
  // The cast keeps chars above 127 out of negative values, which std::tolower may not be given.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

std::optional<Origin> originOf(std::string_view url) {
  Url u(curl_url());
  std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), std::stol(*port)};
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference) {
  Url u(curl_url());
  std::string b(base), r(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // With a URL already set, libcurl resolves a relative reference against it.
  if (curl_url_set(u.get(), CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(u.get(), CURLUPART_URL);
}

// Returns the reason api_base is refused, or none when it is acceptable.
std::optional<std::string> apiBaseProblem() {
  const std::string base = Config::shared().get("api_base");
  auto origin = originOf(base);
  if (!origin) return fmt::format("api_base \"{}\" is not a URL", base);
  if (origin->scheme == "https" ||
      (origin->scheme == "http" && Config::shared().getFlag("insecure_testing")))
    return std::nullopt;
  return fmt::format(
      "api_base {} refused: the service is reached over https only (insecure_testing=1 allows "
      "http for a test service)",
      base);
}

std::optional<std::string> apiBase() {
  auto problem = apiBaseProblem();
  if (!problem) return Config::shared().get("api_base");
  // The refusal is logged only once per process, however often apiBase() is called.
  static std::once_flag logged;
  std::call_once(logged, [&] { log("{}", *problem); });
  return std::nullopt;
}

bool mayCarryCredentials(std::string_view url) {
  auto target = originOf(url);
  auto api = originOf(Config::shared().get("api_base"));
  // Both URLs must parse. A plain http target never qualifies, even when api_base itself is http
  // under insecure_testing.
  return target && api && target->scheme == "https" && *target == *api;
}

}  // namespace qn::http
