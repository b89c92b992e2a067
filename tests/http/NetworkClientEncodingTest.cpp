// The encoders, query escaping and identifiers.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "Classes/NetworkClient.h"

namespace qn {
namespace {

// The 0xFF and 0xFB 0xEF rows produce '/' and '+' in standard Base64, which the URL-safe form
// turns into '_' and '-' while keeping the '=' padding. Base16 is lower-case.
TEST(NetworkClientEncodingTest, Base64Forms) {
  struct Row {
    Bytes data;
    const char *base64, *urlSafe, *base16;
  };
  std::vector<Row> rows = {
      {{}, "", "", ""},
      {{'f'}, "Zg==", "Zg==", "66"},
      {{'f', 'o'}, "Zm8=", "Zm8=", "666f"},
      {{'f', 'o', 'o'}, "Zm9v", "Zm9v", "666f6f"},
      {{0xFF}, "/w==", "_w==", "ff"},
      {{0xFB, 0xEF}, "++8=", "--8=", "fbef"},
      {{0x0A, 0xFF}, "Cv8=", "Cv8=", "0aff"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(NetworkClient::encodeBase64(row.data), row.base64);
    EXPECT_EQ(NetworkClient::encodeBase64URLSafe(row.data), row.urlSafe);
    EXPECT_EQ(NetworkClient::encodeBase16(row.data), row.base16);
  }
  // No line breaks however long the input.
  EXPECT_EQ(NetworkClient::encodeBase64(Bytes(300, 0x41)).find('\n'), std::string::npos);
}

// Only letters, digits, "-._~" and '=' pass through. Every other byte, including each byte of a
// UTF-8 sequence, becomes %XX in upper-case hex, and an absent value gives "".
TEST(NetworkClientEncodingTest, UrlEncodeKeepsOnlyUnreservedAndEquals) {
  struct Row {
    std::optional<std::string_view> in;
    const char* out;
  };
  std::vector<Row> rows = {
      {std::nullopt, ""},
      {"", ""},
      {"a b", "a%20b"},
      {"x&y", "x%26y"},
      {"k=v", "k=v"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"+/:?@#%", "%2B%2F%3A%3F%40%23%25"},
      {"\xC3\xA9", "%C3%A9"},  // é as UTF-8
      {"\n", "%0A"},
  };
  for (const auto& row : rows) EXPECT_EQ(NetworkClient::urlEncode(row.in), row.out);
  EXPECT_EQ(urlEncode("a b"), "a%20b");
}

TEST(NetworkClientEncodingTest, IdentifiersAreUpperCaseUuidsAndTheSessionLasts) {
  // Version 4 UUIDs in upper case: the third group starts with 4 and the fourth with 8, 9, A or B.
  std::regex canonical("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = NetworkClient::stringUniqueID();
    EXPECT_TRUE(std::regex_match(id, canonical)) << id;
    seen.insert(id);
  }
  // 100 calls give 100 distinct values, while sessionID keeps one value across calls.
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_EQ(NetworkClient::sessionID(), NetworkClient::sessionID());
  EXPECT_TRUE(std::regex_match(NetworkClient::sessionID(), canonical));
}

}  // namespace
}  // namespace qn
