// The account-creation reply.
#include <gtest/gtest.h>

#include "Classes/LoginResult.h"

namespace qn {
namespace {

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
  EXPECT_EQ(full->expires->secondsSince1970, 1700000000);  // remainder dropped
  EXPECT_EQ(full->maxDurationSecs, 60);
  EXPECT_EQ(full->transactionsRemaining, 7);
  ASSERT_TRUE(full->languages);
  ASSERT_EQ(full->languages->size(), 2u);
  EXPECT_EQ((*full->languages)[1], (Language{"fr", "FR",
                                             "Fran\xc3\xa7"
                                             "ais"}));
  EXPECT_EQ(Language::fromArchive((*full->languages)[1].archive()), (*full->languages)[1]);
  EXPECT_TRUE(full->isServerUp);
}

TEST(LoginResultTest, MissingPartsAndOtherDocuments) {
  auto noAccount = LoginResult::fromXML(R"(<LoginResult salt="s"/>)");
  ASSERT_TRUE(noAccount);
  EXPECT_FALSE(noAccount->username);
  EXPECT_EQ(noAccount->salt, "s");
  EXPECT_FALSE(noAccount->isServerUp);

  auto zero = LoginResult::fromXML(
      R"(<LoginResult salt="s"><account userID="1" expires="0"><languages/></account></LoginResult>)");
  ASSERT_TRUE(zero);
  EXPECT_FALSE(zero->expires);
  ASSERT_TRUE(zero->languages);  // present and empty
  EXPECT_TRUE(zero->languages->empty());

  auto noLanguages = LoginResult::fromXML(R"(<LoginResult><account userID="1"/></LoginResult>)");
  ASSERT_TRUE(noLanguages);
  EXPECT_FALSE(noLanguages->languages);
  EXPECT_FALSE(noLanguages->expires);

  EXPECT_FALSE(LoginResult::fromXML(R"(<Error salt="s"><account userID="1"/></Error>)"));
  EXPECT_FALSE(LoginResult::fromXML("<LoginResult"));
  EXPECT_FALSE(LoginResult::fromXML(""));
}

}  // namespace
}  // namespace qn
