// Credentials in the defaults and the keychain, and the online checks.
#include <gtest/gtest.h>

#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "TestEnvironment.h"
#include "platform/Analytics.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

// Every store and remove returns Failed and find returns an empty Result, so each keychain write
// made by the client fails while the defaults keep working.
class FailingKeychain : public Keychain {
 public:
  Result find(std::string_view, std::string_view) override { return {}; }
  int store(std::string_view, std::string_view, std::string_view) override { return Failed; }
  int remove(std::string_view, std::string_view) override { return Failed; }
};

// A fresh TestEnvironment starts with no account. After storeUsername, the keychain holds the name
// under kKeychainUsernameAccount and the password under the name itself as the account. No alert
// is shown.
TEST(NetworkClientAccountTest, StoresTheNameInDefaultsAndThePasswordInTheKeychain) {
  TestEnvironment env;
  EXPECT_FALSE(NetworkClient::username());
  EXPECT_FALSE(NetworkClient::password());
  ASSERT_TRUE(NetworkClient::storeUsername("100001", "abcdefSALT"));
  EXPECT_EQ(NetworkClient::username(), "100001");
  EXPECT_EQ(NetworkClient::password(), "abcdefSALT");
  // The password must not reach the defaults, not even as a copy beside the keychain entry.
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kPasswordKey));
  auto& keychain = Keychain::shared();
  EXPECT_EQ(keychain.find(kAccountKeychainService, kKeychainUsernameAccount).value, "100001");
  EXPECT_EQ(keychain.find(kAccountKeychainService, "100001").value, "abcdefSALT");
  EXPECT_TRUE(env.alerts().history().empty());
  // A successful store records an analytics event whose action is "updated".
  EXPECT_EQ(Analytics::shared().recent().back()["action"], "updated");
}

TEST(NetworkClientAccountTest, AKeychainFailureAlertsAndKeepsTheAccountInDefaults) {
  TestEnvironment env;
  // This replaces the shared keychain for this one case, so storeUsername's keychain writes fail
  // and it returns false.
  Keychain::setShared(std::make_shared<FailingKeychain>());
  EXPECT_FALSE(NetworkClient::storeUsername("100001", "abcdefSALT"));
  // Exactly one alert is shown for the failed store, not one for each failing write.
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_EQ(env.alerts().history()[0].message,
            "Error storing account information in keychain (-25293)");
  // Both values still come back although every keychain write failed, and the analytics action
  // becomes "error" instead of "updated".
  EXPECT_EQ(NetworkClient::username(), "100001");
  EXPECT_EQ(NetworkClient::password(), "abcdefSALT");
  EXPECT_EQ(Analytics::shared().recent().back()["action"], "error");
}

// Each failing row breaks one condition and expects exactly one alert, whose message starts with
// row.alert. Offline is checked with terms and account in place, and missing terms with the device
// online.
TEST(NetworkClientAccountTest, OnlineAndRegisteredChecks) {
  struct Row {
    const char* name;
    bool online, terms, account, expected;
    const char* alert;  // the English text's start; nullptr: no alert
  };
  std::vector<Row> rows = {
      {"offline", false, true, true, false, "Sorry, this operation requires Internet access"},
      {"terms not accepted", true, false, true, false,
       "You can't complete this operation until you accept"},
      {"no account yet", true, true, false, false, "Please try again in a few seconds"},
      {"ready", true, true, true, true, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new environment for each row, so alerts and defaults from the previous row are not counted
    // again.
    TestEnvironment env;
    Reachability::shared().setOverride(row.online ? Reachability::Status::Reachable
                                                  : Reachability::Status::NotReachable);
    UserDefaults::standard().setBool(kTermsAcceptedKey, row.terms);
    // With row.account false no username is written, which the check reports as "try again in a
    // few seconds".
    if (row.account) UserDefaults::standard().setString(kUsernameKey, "100001");
    EXPECT_EQ(NetworkClient::checkOnlineAndRegistered(), row.expected);
    if (row.alert) {
      ASSERT_EQ(env.alerts().history().size(), 1u);
      // rfind(text, 0) returns 0 only when the message starts with text, so only the opening of
      // the English wording has to match.
      EXPECT_EQ(env.alerts().history()[0].message.rfind(row.alert, 0), 0u);
    } else {
      EXPECT_TRUE(env.alerts().history().empty());
    }
  }
}

TEST(NetworkClientAccountTest, HintAlertHasItsOwnTitleAndButton) {
  TestEnvironment env;
  NetworkClient::showHintWithMsg("Hold the button to talk");
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_EQ(env.alerts().history()[0].title, "Hint");
  EXPECT_EQ(env.alerts().history()[0].buttons, std::vector<std::string>{"OK"});
}

}  // namespace
}  // namespace qn::test
