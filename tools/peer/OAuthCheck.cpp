/*
 * Checks OAuth 1.0a HMAC-SHA1 request signatures. oauthHeaderParams turns the Authorization header
 * into decoded name and value pairs. oauthSignatureValid re-encodes those together with the query
 * and any form body, then sorts them into the normalized parameter string. It builds the base
 * string from the method, a rebuilt URL and that string, and compares the Base64 HMAC-SHA1 of it
 * with the signature that was sent.
 */
#include "OAuthCheck.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "FormBody.h"

namespace qn::peer {

namespace {
// Percent-encodes every byte outside letters, digits and "-._~" in uppercase hex, so "/" becomes
// "%2F" and a space becomes "%20".
std::string encode(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A "%" needs two more characters, so "a%4" fails. A '+' is kept as it is and not turned into
    // a space.
    if (i + 2 >= text.size()) return std::nullopt;
    unsigned value = 0;
    if (std::sscanf(std::string(text.substr(i + 1, 2)).c_str(), "%2x", &value) != 1)
      return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

std::string hmacSha1Base64(const std::string& key, const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest, &length);
  // SHA-1 gives 20 bytes, and 4*((20+2)/3)+1 = 29 leaves room for the 28 Base64 characters plus
  // the NUL that EVP_EncodeBlock writes. Resizing to its returned count drops the NUL.
  std::string out(4 * ((length + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                      digest, static_cast<int>(length))));
  return out;
}
}  // namespace

std::optional<std::map<std::string, std::string>> oauthHeaderParams(const PeerRequest& request) {
  auto it = request.headers.find("Authorization");
  if (it == request.headers.end() || !it->second.starts_with("OAuth ")) return std::nullopt;
  std::map<std::string, std::string> params;
  std::string_view rest = std::string_view(it->second).substr(6);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ',')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const auto eq = rest.find("=\"");
    if (eq == std::string_view::npos) return std::nullopt;
    const auto close = rest.find('"', eq + 2);
    if (close == std::string_view::npos) return std::nullopt;
    auto name = decode(rest.substr(0, eq));
    auto value = decode(rest.substr(eq + 2, close - eq - 2));
    if (!name || !value) return std::nullopt;
    params[*name] = *value;
    rest.remove_prefix(close + 1);
  }
  return params;
}

bool oauthSignatureValid(const PeerRequest& request,
                         const std::map<std::string, std::string>& oauth,
                         const std::string& consumerSecret, const std::string& tokenSecret) {
  auto signature = oauth.find("oauth_signature");
  if (signature == oauth.end() || oauth.count("oauth_signature_method") == 0 ||
      oauth.at("oauth_signature_method") != "HMAC-SHA1")
    return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : request.query) pairs.emplace_back(encode(name), encode(value));
  auto type = request.headers.find("Content-Type");
  if (type != request.headers.end() &&
      type->second.starts_with("application/x-www-form-urlencoded"))
    for (const auto& [name, value] : parseForm(request.body))
      pairs.emplace_back(encode(name), encode(value));
  for (const auto& [name, value] : oauth)
    if (name != "oauth_signature" && name != "realm")
      pairs.emplace_back(encode(name), encode(value));
  // The pairs hold encoded text, so the sort orders them by encoded name and then by encoded
  // value, as the normalized string needs.
  std::sort(pairs.begin(), pairs.end());
  std::string normalized;
  for (const auto& [name, value] : pairs)
    normalized += (normalized.empty() ? "" : "&") + name + "=" + value;
  const std::string url = std::string(request.tls ? "https" : "http") +
                          "://127.0.0.1:" + std::to_string(request.port) + request.path;
  const std::string base = request.method + "&" + encode(url) + "&" + encode(normalized);
  // With no token secret the key is the encoded consumer secret followed by "&"; the trailing "&"
  // stays.
  return hmacSha1Base64(encode(consumerSecret) + "&" + encode(tokenSecret), base) ==
         signature->second;
}

}  // namespace qn::peer
