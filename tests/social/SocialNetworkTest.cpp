// The shared base with a network of its own: the credential headers, the failure path and
// the JSON readers.
#include <gtest/gtest.h>

#include "Classes/NotificationNames.h"
#include "Social/SocialNetwork.h"
#include "TestEnvironment.h"
#include "platform/Reachability.h"

namespace qn::test {
namespace {

// A network whose session validity is a plain public flag and whose credential string is fixed, so
// the base class's header building and failure handling can be driven without any server or login.
class FakeNetwork : public SocialNetwork {
 public:
  FakeNetwork(std::string name, std::string credential)
      : name_(std::move(name)), credential_(std::move(credential)) {}
  std::string name() const override { return name_; }
  std::string iconImageName() const override { return "x.png"; }
  std::string sharerId() const override { return name_; }
  std::string externalIDPrefix() const override { return "x:"; }
  bool isSessionValid() const override { return valid; }
  std::string authenticationParameters() const override { return credential_; }
  void sendFetchFriendsRequest() override {}
  void inviteContact(const Contact&, const std::optional<std::string>&) override {}
  void checkCredentials() override {}
  // Calls the base first, then clears the flag and counts the call, so a failure case can check
  // whether a rejected request logged the user out.
  void disconnect() override {
    SocialNetwork::disconnect();
    valid = false;
    ++disconnects;
  }
  bool valid = false;
  int disconnects = 0;

 private:
  std::string name_, credential_;
};

class SocialBase : public ::testing::Test {
 protected:
  void SetUp() override {
    facebook = std::make_shared<FakeNetwork>("Facebook", "fbtoken");
    twitter = std::make_shared<FakeNetwork>("Twitter", "key,secret,0");
    // Both fakes are installed as the shared networks for the static calls under test; TearDown
    // clears them again so later tests don't see networks owned by this fixture.
    SocialNetwork::setNetworks(facebook, twitter);
    // Forced reachable, so a failure counts as happening online unless a case overrides it.
    Reachability::shared().setOverride(Reachability::Status::Reachable);
  }
  void TearDown() override {
    SocialNetwork::setNetworks(nullptr, nullptr);
    Reachability::shared().setOverride(std::nullopt);
  }
  TestEnvironment env;
  std::shared_ptr<FakeNetwork> facebook, twitter;
};

// One header per network whose session is valid, named after the network and carrying its
// credential unchanged; the four rows cover every combination, e.g. only Twitter valid gives just
// the Twitter header with "key,secret,0".
TEST_F(SocialBase, OneHeaderPerValidLogin) {
  using Headers = std::map<std::string, std::string>;
  struct Case {
    bool facebook, twitter;
    Headers expected;
  };
  for (const auto& c :
       {Case{false, false, {}}, Case{true, false, {{"X-Quarnel-Auth-Facebook", "fbtoken"}}},
        Case{false, true, {{"X-Quarnel-Auth-Twitter", "key,secret,0"}}},
        Case{true,
             true,
             {{"X-Quarnel-Auth-Facebook", "fbtoken"},
              {"X-Quarnel-Auth-Twitter", "key,secret,0"}}}}) {
    facebook->valid = c.facebook;
    twitter->valid = c.twitter;
    EXPECT_EQ(SocialNetwork::authenticationHeaders(), c.expected);
  }
}

// One failure scenario: reachability, whether Twitter's session is valid, the error's payload, the
// alert text expected and whether a disconnect is expected.
struct FailureCase {
  const char* name;
  bool online;
  bool loginValid;
  nlohmann::json reply;       // the error's user information
  const char* expectedAlert;  // "" for none
  bool expectDisconnect;
};

class SocialFailure : public SocialBase, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SocialFailure, AlertsAndLogouts) {
  const auto& c = GetParam();
  Reachability::shared().setOverride(c.online ? Reachability::Status::Reachable
                                              : Reachability::Status::NotReachable);
  twitter->valid = c.loginValid;
  int errors = 0;
  ObserverSet observers;
  // Every case expects exactly one error notification, even when no alert is shown.
  observers.add(std::string(kQuarnelSocialNetworkError), [&](const Notification&) { ++errors; });
  twitter->didFailWithError(SocialError{"Twitter", 10000, "The request failed.", c.reply});
  // The predicate is never true, so this simply runs the loop for 20 ms to let any alert posted
  // later in the loop appear.
  env.runUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(errors, 1);
  const auto& shown = env.alerts().history();
  // An empty expected string means no alert; only its first character is tested.
  if (*c.expectedAlert) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, c.expectedAlert);
  } else {
    EXPECT_TRUE(shown.empty());
  }
  EXPECT_EQ(twitter->disconnects, c.expectDisconnect ? 1 : 0);
}

// Error code 215 with a message: online with a valid login this logs out with a dedicated alert,
// while logged out the message is shown in parentheses in the generic alert.
const nlohmann::json kExpired = {{"errors", {{{"code", 215}, {"message", "Bad Authentication"}}}}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SocialFailure,
    ::testing::Values(
        FailureCase{"Offline", false, true, kExpired, "", false},
        FailureCase{"RejectedLogin", true, true, kExpired,
                    "Sorry, Twitter logged us out. Log back in to access your list of Twitter "
                    "friends.",
                    true},
        FailureCase{"RejectedWhileLoggedOut", true, false, kExpired,
                    "An error occurred looking up information from Twitter.\n\n(Bad "
                    "Authentication)",
                    false},
        FailureCase{"ErrorsWithoutMessage",
                    true,
                    true,
                    {{"errors", {{{"code", 88}}}}},
                    "An error occurred looking up information from Twitter.\n\n(The request "
                    "failed.)",
                    false}),
    [](const auto& row) { return std::string(row.param.name); });

// Each reader accepts only its own shape: a dictionary is rejected when it carries an "errors"
// list or is an array, an array reader rejects objects, and malformed text is rejected outright.
TEST(SocialJson, ReadersAnswerOnlyTheirShape) {
  EXPECT_TRUE(SocialNetwork::dictFromJSONData(R"({"id":1})"));
  EXPECT_FALSE(SocialNetwork::dictFromJSONData(R"({"errors":[{"code":89}]})"));
  EXPECT_FALSE(SocialNetwork::dictFromJSONData("[1,2]"));
  EXPECT_TRUE(SocialNetwork::arrayFromJSONData("[1,2]"));
  EXPECT_FALSE(SocialNetwork::arrayFromJSONData(R"({"a":1})"));
  EXPECT_FALSE(SocialNetwork::objectFromJSONData("{not json"));
  // Twitter's 64-bit ids survive as integers.
  auto big = SocialNetwork::dictFromJSONData(R"({"id":1234567890123456789})");
  ASSERT_TRUE(big);
  // Read back as an exact 64-bit integer; the value exceeds 2^53, so a double would lose its low
  // digits.
  EXPECT_EQ((*big)["id"].get<std::uint64_t>(), 1234567890123456789u);
}

// A URL whose scheme starts with "fb123" is claimed whatever its path, while an ordinary https
// address is declined.
TEST_F(SocialBase, FacebookUrlsAreAlwaysHandled) {
  EXPECT_TRUE(SocialNetwork::handleOpenURL("fb123://anything"));
  EXPECT_FALSE(SocialNetwork::handleOpenURL("https://example.org/"));
}

}  // namespace
}  // namespace qn::test
