/*
 * Builds OAuth 1.0a HMAC-SHA1 Authorization headers with OpenSSL, along with the URL and form
 * encoding helpers they rest on. authorizationHeader first derives the base URL. It gathers the
 * URL's query pairs, the form pairs and the protocol pairs into one list and turns that list into
 * a signature base string of encoded, sorted pairs. It signs the string with both secrets and
 * appends the result as oauth_signature. Only the credentials given at construction are kept.
 */
#include "platform/OAuth1Signer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "platform/Clock.h"

namespace qn::oauth {

namespace {
bool isUnreserved(unsigned char c) {
  // Takes unsigned char so that bytes at or above 0x80 reach std::isalnum as non-negative values.
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string base64(const unsigned char* data, int length) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a terminating NUL, so 20
  // SHA-1 bytes need 4*7+1 = 29. The resize then drops the NUL using the returned length of 28.
  std::string out(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, length);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::string randomNonce() {
  unsigned char bytes[16];
  RAND_bytes(bytes, sizeof bytes);
  std::string out;
  // Two lower-case hex digits per byte, so 16 bytes give 32 characters.
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

std::string percentEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c))
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      // A '%' needs two more characters: with "%4", i is 0 and i+2 is 2, equal to the size, so the
      // input is rejected.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (plusIsSpace && text[i] == '+') {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

std::optional<Params> parseForm(std::string_view form) {
  Params params;
  while (!form.empty()) {
    const auto amp = form.find('&');
    const std::string_view pair = form.substr(0, amp);
    // After the last '&' the remainder becomes empty, which ends the loop. An empty pair, as from
    // "a=1&&b=2" or a trailing '&', is skipped.
    form = amp == std::string_view::npos ? std::string_view() : form.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto name = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (!name || !value) return std::nullopt;
    params.emplace_back(std::move(*name), std::move(*value));
  }
  return params;
}

std::string encodeForm(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::optional<std::string> baseStringURI(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string scheme = lower(url.substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(schemeEnd + 3);
  // Query and fragment are cut before the authority and path are split, so nothing after '?' or
  // '#' reaches the base URL.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const auto slash = rest.find('/');
  std::string authority = lower(rest.substr(0, slash));
  const std::string path(slash == std::string_view::npos ? "/" : rest.substr(slash));
  if (const auto colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
      authority.resize(colon);
  }
  return scheme + "://" + authority + path;
}

Params queryParams(std::string_view url) {
  const auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view query = url.substr(q + 1);
  query = query.substr(0, query.find('#'));
  return parseForm(query).value_or(Params{});
}

std::string signatureBaseString(std::string_view method, std::string_view baseURL,
                                const Params& params) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(params.size());
  for (const auto& [name, value] : params)
    encoded.emplace_back(percentEncode(name), percentEncode(value));
  // Sorted after encoding, by name and then by value, since pairs compare lexicographically;
  // duplicate names are kept.
  std::ranges::sort(encoded);
  std::string normalized;
  for (const auto& [name, value] : encoded) {
    if (!normalized.empty()) normalized += '&';
    normalized += name + "=" + value;
  }
  std::string upperMethod(method);
  std::ranges::transform(upperMethod, upperMethod.begin(),
                         [](unsigned char c) { return std::toupper(c); });
  // The base URL and the joined parameters are encoded once more, so their '&' and '=' become %26
  // and %3D and the three parts stay separable.
  return upperMethod + "&" + percentEncode(baseURL) + "&" + percentEncode(normalized);
}

std::string hmacSha1Signature(std::string_view base, std::string_view consumerSecret,
                              std::string_view tokenSecret) {
  // Both secrets are encoded and joined by '&' even when the token secret is empty, so a
  // consumer-only key ends in '&'.
  const std::string key = percentEncode(consumerSecret) + "&" + percentEncode(tokenSecret);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(base.data()), base.size(), digest, &length);
  return base64(digest, static_cast<int>(length));
}

std::optional<std::string> OAuth1Signer::authorizationHeader(const SignedRequest& request,
                                                             std::string_view nonce,
                                                             std::string_view timestamp) const {
  auto base = baseStringURI(request.url);
  if (!base) return std::nullopt;
  Params oauth{{"oauth_consumer_key", consumer_.key},
               {"oauth_nonce", std::string(nonce)},
               {"oauth_signature_method", "HMAC-SHA1"},
               {"oauth_timestamp", std::string(timestamp)},
               {"oauth_version", "1.0"}};
  if (token_) oauth.emplace_back("oauth_token", token_->key);
  for (const auto& extra : request.extraOAuthParams) oauth.push_back(extra);
  // Query, form and protocol pairs together form the signed set, but only the protocol pairs go
  // into the header.
  Params all = queryParams(request.url);
  all.insert(all.end(), request.formParams.begin(), request.formParams.end());
  all.insert(all.end(), oauth.begin(), oauth.end());
  const std::string signature =
      hmacSha1Signature(signatureBaseString(request.method, *base, all), consumer_.secret,
                        token_ ? token_->secret : std::string());
  oauth.emplace_back("oauth_signature", signature);
  std::string header = "OAuth ";
  for (std::size_t i = 0; i < oauth.size(); ++i)
    header += fmt::format("{}{}=\"{}\"", i ? ", " : "", percentEncode(oauth[i].first),
                          percentEncode(oauth[i].second));
  return header;
}

std::optional<std::string> OAuth1Signer::authorizationHeader(const SignedRequest& request) const {
  // The timestamp is whole seconds since the epoch of the shared clock's wall time, as a decimal
  // string.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::shared().wallNow().time_since_epoch())
          .count();
  return authorizationHeader(request, randomNonce(), std::to_string(seconds));
}

}  // namespace qn::oauth
