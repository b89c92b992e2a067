#pragma once
// OAuth 1.0a request signing with HMAC-SHA1: the signature base string of the method, the
// base URL and every query, form and protocol parameter (encoded, then sorted), keyed with
// the consumer secret and the token secret. Thread-safe; nothing is kept between calls.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::oauth {

using Params = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
  std::string key, secret;  // the secret never goes into a log
};

// 32 random hex digits from OpenSSL's generator (nonces, login state values).
std::string randomNonce();

// Percent-encodes every byte but ALPHA, DIGIT and "-._~", with upper-case hex.
std::string percentEncode(std::string_view text);
// Undoes percent-encoding ("+" stays "+" unless `plusIsSpace`); nothing when malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);
// "a=1&b=2" into decoded pairs, in order; nothing when a part does not decode.
std::optional<Params> parseForm(std::string_view form);
// Pairs as "a=1&b=2", each side percent-encoded.
std::string encodeForm(const Params& params);

// The base URL: scheme and host in lower case, the port only when not the scheme's default,
// the path, no query or fragment. Nothing when `url` is not an http(s) URL.
std::optional<std::string> baseStringURI(std::string_view url);
// The query parameters of `url`, decoded, in order (a "+" is a space, as in forms).
Params queryParams(std::string_view url);

// METHOD&base-URL&normalized-parameters, each part encoded.
std::string signatureBaseString(std::string_view method, std::string_view baseURL,
                                const Params& params);
// Base64 of HMAC-SHA1(consumerSecret&tokenSecret, base).
std::string hmacSha1Signature(std::string_view base, std::string_view consumerSecret,
                              std::string_view tokenSecret);

struct SignedRequest {
  std::string method, url;  // url with its query, as it is sent
  Params formParams;        // an application/x-www-form-urlencoded body's parameters
  Params extraOAuthParams;  // oauth_callback, oauth_verifier
};

class OAuth1Signer {
 public:
  OAuth1Signer(Credentials consumer, std::optional<Credentials> token)
      : consumer_(std::move(consumer)), token_(std::move(token)) {}

  // The "Authorization: OAuth ..." header value. Nothing when the URL is not http(s).
  std::optional<std::string> authorizationHeader(const SignedRequest& request,
                                                 std::string_view nonce,
                                                 std::string_view timestamp) const;
  // The same with a random nonce and the clock's current time.
  std::optional<std::string> authorizationHeader(const SignedRequest& request) const;

 private:
  Credentials consumer_;
  std::optional<Credentials> token_;
};

}  // namespace qn::oauth
