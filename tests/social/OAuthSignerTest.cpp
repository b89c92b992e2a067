// The OAuth 1.0a signer against the worked examples of RFC 5849.
#include <gtest/gtest.h>

#include "platform/OAuth1Signer.h"

namespace qn::oauth {
namespace {

// RFC 5849, 3.4.1.1: query, form and protocol parameters, with encoded and repeated names.
TEST(OAuthSigner, BaseStringMatchesTheRfcExample) {
  // The query pairs come out decoded, with the repeated name a3 kept.
  Params params = queryParams("http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b");
  // Form decoding turns '+' into a space, and the bare name c2 gets an empty value, which the
  // expected string shows as c2%3D.
  auto form = parseForm("c2&a3=2+q");
  ASSERT_TRUE(form);
  params.insert(params.end(), form->begin(), form->end());
  params.insert(params.end(), {{"oauth_consumer_key", "9djdj82h48djs9d2"},
                               {"oauth_token", "kkg2d1bg8f75shh5"},
                               {"oauth_signature_method", "HMAC-SHA1"},
                               {"oauth_timestamp", "137131201"},
                               {"oauth_nonce", "7d8f3e4a"}});
  // As the expected string shows, the method is upper-cased, the host lower-cased, the default
  // port 80 and the query dropped, and the pairs sorted by name and then value (a3=2 q before
  // a3=a); each value is encoded again, so %20 becomes %2520.
  EXPECT_EQ(
      signatureBaseString("post", *baseStringURI("http://EXAMPLE.COM:80/request?b5=1"), params),
      "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D"
      "%253D%25253D%26c%2540%3D%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_"
      "nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131201"
      "%26oauth_token%3Dkkg2d1bg8f75shh5");
}

// RFC 5849, 1.2: the three signed requests of the printer example.
struct SignedExample {
  const char* name;
  SignedRequest request;
  // With no token, no oauth_token is added and the token secret used for signing is empty.
  std::optional<Credentials> token;
  // The timestamp and nonce are fixed so the HMAC comes out the same on every run.
  const char* timestamp;
  const char* nonce;
  const char* signature;
};

class OAuthSignerExamples : public ::testing::TestWithParam<SignedExample> {};

TEST_P(OAuthSignerExamples, HeaderCarriesTheRfcSignature) {
  const auto& example = GetParam();
  // The RFC's requests carry no oauth_version; the signer always sends "1.0", so the
  // signature is checked on the base string the RFC signed.
  Params params = queryParams(example.request.url);
  params.insert(params.end(), {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                               {"oauth_signature_method", "HMAC-SHA1"},
                               {"oauth_timestamp", example.timestamp},
                               {"oauth_nonce", example.nonce}});
  if (example.token) params.emplace_back("oauth_token", example.token->key);
  // These are the request's extra protocol parameters, oauth_callback or oauth_verifier, which are
  // signed with the rest.
  for (const auto& extra : example.request.extraOAuthParams) params.push_back(extra);
  const std::string base =
      signatureBaseString(example.request.method, *baseStringURI(example.request.url), params);
  // The key combines the consumer secret with the token secret, or with an empty string when there
  // is no token.
  EXPECT_EQ(hmacSha1Signature(base, "kd24iq12o263ja94", example.token ? example.token->secret : ""),
            example.signature);
}

INSTANTIATE_TEST_SUITE_P(
    Rfc5849, OAuthSignerExamples,
    ::testing::Values(
        SignedExample{"TemporaryCredentials",
                      {"POST",
                       "https://photos.example.net/initiate",
                       {},
                       {{"oauth_callback", "http://printer.example.com/ready"}}},
                      std::nullopt,
                      "137131200",
                      "wIjqoS",
                      "74KNZJeDHnMBp0EMJ9ZHt/XKycU="},
        SignedExample{"TokenCredentials",
                      {"POST",
                       "https://photos.example.net/token",
                       {},
                       {{"oauth_verifier", "hfdp7dh39dks9884"}}},
                      Credentials{"hh8y41x9cueuliin", "hdro6908p8h5va26"},
                      "137131201",
                      "walatlh",
                      "gKgrFCywp7rO0OXSjdot/IHF7IU="},
        SignedExample{
            "ProtectedResource",
            {"GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", {}, {}},
            Credentials{"nnpp935s01sl7vtp", "pfsferu6ol9j7j98"},
            "137131202",
            "chapoH",
            "MdpQcU8iPSUjWoN/UDMsK2sui9I="}),
    [](const auto& row) { return std::string(row.param.name); });

// `authorizationHeader` is given a fixed nonce and timestamp, so the expected signature can be
// worked out here from the same inputs.
TEST(OAuthSigner, HeaderIsSignedOverEveryParameter) {
  OAuth1Signer signer({"key", "secret"}, Credentials{"tok", "toksecret"});
  SignedRequest request{
      "POST", "https://api.example.org/1.1/x.json?a=1", {{"text", "hi there"}}, {}};
  auto header = signer.authorizationHeader(request, "n0nce", "100");
  ASSERT_TRUE(header);
  // The order of this list does not matter, because the base string sorts the pairs; it has the
  // query's a=1, the body's text and oauth_version "1.0".
  const Params params{{"a", "1"},
                      {"text", "hi there"},
                      {"oauth_consumer_key", "key"},
                      {"oauth_nonce", "n0nce"},
                      {"oauth_signature_method", "HMAC-SHA1"},
                      {"oauth_timestamp", "100"},
                      {"oauth_version", "1.0"},
                      {"oauth_token", "tok"}};
  const std::string expected =
      hmacSha1Signature(signatureBaseString("POST", "https://api.example.org/1.1/x.json", params),
                        "secret", "toksecret");
  // The header carries the signature percent-encoded inside quotes.
  EXPECT_NE(header->find("oauth_signature=\"" + percentEncode(expected) + "\""), std::string::npos)
      << *header;
  EXPECT_EQ(header->find("toksecret"), std::string::npos);
  // An ftp URL yields no header at all.
  EXPECT_FALSE(signer.authorizationHeader({"GET", "ftp://x/y", {}, {}}, "n", "1"));
}

TEST(OAuthSigner, DecodingRefusesMalformedEscapes) {
  // Without the second argument '+' stays as it is; with true it becomes a space.
  EXPECT_EQ(percentDecode("a%20b+c"), "a b+c");
  EXPECT_EQ(percentDecode("a+b", true), "a b");
  // A cut-off escape or one with non-hex digits gives no result rather than a partly decoded
  // string.
  EXPECT_FALSE(percentDecode("%2"));
  EXPECT_FALSE(percentDecode("%zz"));
  // '~' is left as it is, while space, '&', '=' and '*' are all escaped.
  EXPECT_EQ(percentEncode("a b&=~*"), "a%20b%26%3D~%2A");
}

}  // namespace
}  // namespace qn::oauth
