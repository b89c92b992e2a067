#pragma once
// Where a URL points, and whether it may carry the account's credentials: only to the
// configured API origin ("api_base": same scheme, host and port), and only over https.
#include <optional>
#include <string>
#include <string_view>

namespace qn::http {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  long port = 0;       // the scheme's default when the URL names none
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> originOf(std::string_view url);
// Resolves `reference` against `base` as RFC 3986 prescribes; nothing when either is malformed.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference);
bool mayCarryCredentials(std::string_view url);
// The configured "api_base" when it may be used: https, or plain http only with the setting
// "insecure_testing" = 1 (a local test service). Account forms carry secrets in their bodies.
std::optional<std::string> apiBase();
// Why apiBase() refuses the configured "api_base", in one line; nothing when it does not.
std::optional<std::string> apiBaseProblem();

}  // namespace qn::http
