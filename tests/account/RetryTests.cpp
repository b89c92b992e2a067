// Operations that must reach the server: their repeat intervals (on the virtual clock), and
// how promptly a cancelled queue ends them (on the real one).
#include <gtest/gtest.h>

#include "AccountFixture.h"
#include "Operations/CreateAccountOperation.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/RegisterTokenOperation.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class RetryTest : public AccountFixture {
 protected:
  RetryTest() : AccountFixture(/*virtualTime=*/true) {}
  void SetUp() override {
    AccountFixture::SetUp();
    UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  }
  std::vector<Duration> pauses() { return env().clock()->sleeps(); }
};

TEST_F(RetryTest, AccountCreationAsksAgainEveryFiveSecondsUntilItGetsAnAccount) {
  // 404 is not retried by the request itself, so only the operation's own pauses show.
  peer().faults().push("public/CreateAccount", peer::Fault::status(404));
  peer().faults().push("public/CreateAccount",
                       peer::Fault::status(200, R"(<LoginResult salt="s"/>)"));  // no account
  peer().faults().push("public/CreateAccount",
                       peer::Fault::status(200, R"(<LoginResult salt=""><account userID="9"/>)"
                                                R"(</LoginResult>)"));  // empty salt
  ASSERT_TRUE(run(std::make_shared<CreateAccountOperation>()));
  EXPECT_EQ(pauses(), (std::vector<Duration>{5s, 5s, 5s}));
  EXPECT_EQ(peer().requests().forPath("public/CreateAccount").size(), 4u);
  EXPECT_TRUE(NetworkClient::username());
  EXPECT_NE(NetworkClient::username(), "9");
}

// An absurd reply is a failed attempt: nothing of it is stored, and the next reply that is
// in bounds makes the account.
TEST_F(RetryTest, AccountCreationRefusesRepliesOutOfBoundsAndStoresNothingOfThem) {
  struct Row {
    const char* name;
    std::string salt, authToken, expires;
  };
  const Row rows[] = {
      {"5 MB token", "abc", std::string(5 << 20, 't'), "0"},
      {"1 MB salt", std::string(1 << 20, 's'), "tok", "0"},
      {"negative expiry", "abc", "tok", "-5"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    env().clock()->clearSleeps();
    const auto asked = peer().requests().forPath("public/CreateAccount").size();
    peer().faults().push(
        "public/CreateAccount",
        peer::Fault::status(200, "<LoginResult authToken=\"" + r.authToken + "\" salt=\"" + r.salt +
                                     "\"><account userID=\"777\" expires=\"" + r.expires +
                                     "\"/></LoginResult>"));
    ASSERT_TRUE(run(std::make_shared<CreateAccountOperation>()));
    EXPECT_EQ(pauses(), (std::vector<Duration>{5s}));
    EXPECT_EQ(peer().requests().forPath("public/CreateAccount").size(), asked + 2);
    auto name = NetworkClient::username();
    ASSERT_TRUE(name);
    EXPECT_NE(*name, "777");
    EXPECT_EQ(NetworkClient::password(), peer().state().passwordFor(*name));
    EXPECT_FALSE(Keychain::shared().find(kAccountKeychainService, "777").value);
  }
}

TEST_F(RetryTest, TokenRegistrationRepeatsEveryFiveSecondsThenAnnounces) {
  signIn();
  int announced = 0;
  ObserverSet observers;
  observers.add(std::string(kAPNTokenSentNotification), [&](const Notification&) { ++announced; });
  peer().faults().push("ptt/RegisterToken", peer::Fault::status(404));
  peer().faults().push("ptt/RegisterToken", peer::Fault::status(404));
  ASSERT_TRUE(run(std::make_shared<RegisterTokenOperation>(Bytes{0x0a, 0xff})));
  EXPECT_EQ(pauses(), (std::vector<Duration>{5s, 5s}));
  EXPECT_EQ(peer().state().contacts().tokenFor(*NetworkClient::username()), "0aff");
  EXPECT_TRUE(env().runUntil([&] { return announced == 1; }));
}

TEST_F(RetryTest, ContactRegistrationRepeatsEveryFifteenSeconds) {
  signIn();
  peer().faults().push("ptt/RegisterContact", peer::Fault::status(404));
  // Server errors: the request's own pauses (1 s, 2 s) come before the operation's.
  peer().faults().push("ptt/RegisterContact", peer::Fault::status(500));
  peer().faults().push("ptt/RegisterContact", peer::Fault::status(500));
  Contact own;
  own.name = "Ann";
  ASSERT_TRUE(run(std::make_shared<RegisterContactOperation>(own)));
  EXPECT_EQ(pauses(), (std::vector<Duration>{15s, 1s, 2s, 15s}));
  EXPECT_TRUE(peer().state().contacts().registrationFor(*NetworkClient::username()));
}

// Real time: the pauses are real, and cancelling must cut them short.
class CancelTest : public AccountFixture {};

TEST_F(CancelTest, ACancelledQueueEndsARepeatingOperation) {
  struct Row {
    const char* name;
    bool termsAccepted;
    std::function<std::shared_ptr<Operation>()> make;
  };
  std::vector<Row> rows = {
      {"waiting for the terms", false, [] { return std::make_shared<CreateAccountOperation>(); }},
      {"account creation refused", true, [] { return std::make_shared<CreateAccountOperation>(); }},
      {"contact registration refused", true,
       [] {
         Contact own;
         own.name = "Ann";
         return std::make_shared<RegisterContactOperation>(own);
       }},
  };
  signIn();
  peer().faults().setStanding("public/CreateAccount", peer::Fault::status(500));
  peer().faults().setStanding("ptt/RegisterContact", peer::Fault::status(500));
  for (const auto& row : rows) {
    UserDefaults::standard().setBool(kTermsAcceptedKey, row.termsAccepted);
    auto op = row.make();
    queue().addOperation(op);
    // Let it get into its requests and pauses.
    env().runUntil([] { return false; }, 1500ms);
    ASSERT_FALSE(op->isFinished()) << row.name;
    queue().cancelAllOperations();
    EXPECT_TRUE(env().runUntil([&] { return op->isFinished(); }, 5s)) << row.name;
  }
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kRegisterContactKey));
}

}  // namespace
}  // namespace qn::test
