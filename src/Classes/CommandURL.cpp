#include "Classes/CommandURL.h"

#include <curl/curl.h>

#include <memory>

namespace qn {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// One part of the URL; nothing when it is absent or cannot be decoded.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

bool hasControlByte(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Percent-decoding with "+" as a space, as forms send them; nothing for a control byte.
std::optional<std::string> formDecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus)
    if (c == '+') c = ' ';
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, plus.c_str(), static_cast<int>(plus.size()), &length);
  if (!decoded) return std::nullopt;
  std::string value(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  if (hasControlByte(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string CommandURL::pathArgument() const {
  return path.size() > 1 ? path.substr(1) : std::string();
}

std::optional<CommandURL> parseCommandURL(std::string_view text) {
  if (text.empty() || text.size() > kMaxCommandURLBytes) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string whole(text);
  if (curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  CommandURL parts;
  auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
  auto host = part(url.get(), CURLUPART_HOST, 0);
  if (!scheme || !host) return std::nullopt;
  parts.scheme = *scheme;
  parts.host = *host;
  auto path = part(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
  // A path that decodes to a control byte (a NUL, a line break for the log) is refused.
  if (!path || hasControlByte(*path)) return std::nullopt;
  parts.path = *path;
  parts.query = part(url.get(), CURLUPART_QUERY, 0).value_or("");
  parts.user = part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
  parts.password = part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  return parts;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto name = formDecode(pair.substr(0, eq));
    auto value =
        formDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (name && value && !name->empty()) pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return pairs;
}

}  // namespace qn
