// The account-creation reply.
#include <gtest/gtest.h>

#include "Classes/LoginResult.h"

namespace qn {
namespace {

// A full reply: the account's userID becomes the username, and the display name's character
// reference &#231; comes back as the UTF-8 bytes C3 A7.
TEST(LoginResultTest, ReadsTheReply) {
  auto full = LoginResult::fromXML(
      R"(<LoginResult authToken="tok" salt="s4lt"><account userID="100001" expires="1700000000999"
         maxDurationSecs="60" transactionsRemaining="7"><languages>
         <language code="en" region="US" display="English"/><language code="fr" region="FR"
         display="Fran&#231;ais"/></languages></account><availability/></LoginResult>)");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->username, "100001");
  EXPECT_EQ(full->salt, "s4lt");
  EXPECT_EQ(full->authToken, "tok");
  ASSERT_TRUE(full->expires);
  // The expires attribute counts milliseconds: 1700000000999 divided by 1000 gives 1700000000
  // seconds.
  EXPECT_EQ(full->expires->secondsSince1970, 1700000000);  // remainder dropped
  EXPECT_EQ(full->maxDurationSecs, 60);
  EXPECT_EQ(full->transactionsRemaining, 7);
  ASSERT_TRUE(full->languages);
  ASSERT_EQ(full->languages->size(), 2u);
  // The literal is split after the escape because a hex escape runs on through hex digits, so
  // "\xa7a" would be read as a single character.
  EXPECT_EQ((*full->languages)[1], (Language{"fr", "FR",
                                             "Fran\xc3\xa7"
                                             "ais"}));
  // Archiving a Language and reading it back must give an equal value.
  EXPECT_EQ(Language::fromArchive((*full->languages)[1].archive()), (*full->languages)[1]);
  EXPECT_TRUE(full->isServerUp);
}

TEST(LoginResultTest, MissingPartsAndOtherDocuments) {
  auto noAccount = LoginResult::fromXML(R"(<LoginResult salt="s"/>)");
  ASSERT_TRUE(noAccount);
  // With no account element, the reply is still accepted, but it has no username.
  EXPECT_FALSE(noAccount->username);
  EXPECT_EQ(noAccount->salt, "s");
  EXPECT_FALSE(noAccount->isServerUp);

  auto zero = LoginResult::fromXML(
      R"(<LoginResult salt="s"><account userID="1" expires="0"><languages/></account></LoginResult>)");
  ASSERT_TRUE(zero);
  // An expiry of 0 gives no expiry at all, not the epoch.
  EXPECT_FALSE(zero->expires);
  ASSERT_TRUE(zero->languages);  // present and empty
  EXPECT_TRUE(zero->languages->empty());

  auto noLanguages = LoginResult::fromXML(R"(<LoginResult><account userID="1"/></LoginResult>)");
  ASSERT_TRUE(noLanguages);
  EXPECT_FALSE(noLanguages->languages);
  EXPECT_FALSE(noLanguages->expires);

  // A different root element is refused even when it holds an account; a cut-off tag and empty
  // input are refused too.
  EXPECT_FALSE(LoginResult::fromXML(R"(<Error salt="s"><account userID="1"/></Error>)"));
  EXPECT_FALSE(LoginResult::fromXML("<LoginResult"));
  EXPECT_FALSE(LoginResult::fromXML(""));
}

// A reply is kept for good: one with a value out of bounds is refused whole, while the
// largest values in bounds are read.
TEST(LoginResultTest, RepliesOutOfBoundsAreRefusedWhole) {
  struct Row {
    const char* name;
    std::string salt, authToken, userID, expires, maxDuration, transactions;
    bool accepted;
  };
  const std::string ok = "s4lt";
  // The bounds are salt 256 bytes, token 4096, userID 64, expires 253402300799999 ms (the last
  // millisecond of the year 9999), and 32-bit signed limits for the two counts; 5 << 20 is 5 MB
  // and 1 << 20 is 1 MB.
  const Row rows[] = {
      {"ordinary", ok, "tok", "100001", "1700000000999", "60", "7", true},
      {"largest in bounds", std::string(256, 's'), std::string(4096, 't'), std::string(64, '9'),
       "253402300799999", "2147483647", "-2147483648", true},
      {"5 MB token", ok, std::string(5 << 20, 't'), "100001", "0", "60", "7", false},
      {"1 MB salt", ok + std::string(1 << 20, 's'), "tok", "100001", "0", "60", "7", false},
      {"salt one byte over", std::string(257, 's'), "tok", "100001", "0", "60", "7", false},
      {"salt with a line break", "s&#10;alt", "tok", "100001", "0", "60", "7", false},
      {"negative expiry", ok, "tok", "100001", "-5", "60", "7", false},
      {"expiry past the year 9999", ok, "tok", "100001", "253402300800000", "60", "7", false},
      {"expiry not a number", ok, "tok", "100001", "soon", "60", "7", false},
      {"long user name", ok, "tok", std::string(65, '9'), "0", "60", "7", false},
      {"user name with a colon", ok, "tok", "100:001", "0", "60", "7", false},
      {"duration past 32 bits", ok, "tok", "100001", "0", "2147483648", "7", false},
      {"transactions not a number", ok, "tok", "100001", "0", "60", "many", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Values go in unescaped, so "s&#10;alt" reaches the parser as a character reference for a
    // line break.
    auto xml = "<LoginResult authToken=\"" + r.authToken + "\" salt=\"" + r.salt +
               "\"><account userID=\"" + r.userID + "\" expires=\"" + r.expires +
               "\" maxDurationSecs=\"" + r.maxDuration + "\" transactionsRemaining=\"" +
               r.transactions + "\"/></LoginResult>";
    auto login = LoginResult::fromXML(xml);
    EXPECT_EQ(login.has_value(), r.accepted);
    // When a reply is accepted, its username is the userID exactly as sent.
    if (login) EXPECT_EQ(login->username, r.userID);
  }
}

TEST(LoginResultTest, TooManyOrTooLongLanguagesAreRefused) {
  // Builds a reply with count languages, each with a display name of displayBytes 'E' characters.
  auto withLanguages = [](int count, std::size_t displayBytes) {
    std::string xml = R"(<LoginResult salt="s"><account userID="1"><languages>)";
    for (int i = 0; i < count; ++i)
      xml += R"(<language code="en" region="US" display=")" + std::string(displayBytes, 'E') +
             R"("/>)";
    return LoginResult::fromXML(xml + "</languages></account></LoginResult>");
  };
  // 256 languages of 256 bytes each is the most accepted; one language more, or one byte more, is
  // refused.
  EXPECT_TRUE(withLanguages(256, 256));
  EXPECT_FALSE(withLanguages(257, 1));
  EXPECT_FALSE(withLanguages(1, 257));
}

}  // namespace
}  // namespace qn
