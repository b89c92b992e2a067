// Operations that must reach the server: their repeat intervals (on the virtual clock), and
// how promptly a cancelled queue ends them (on the real one).
#include <gtest/gtest.h>

#include "AccountFixture.h"
#include "Classes/AccountRefusal.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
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
    AccountRefusal::reset();
    UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  }
  void TearDown() override {
    AccountRefusal::reset();
    AccountFixture::TearDown();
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

// A keychain that answers every call with an error: a locked or stopped keyring.
class FailingKeychain : public Keychain {
 public:
  Result find(std::string_view, std::string_view) override { return {Failed, std::nullopt}; }
  int store(std::string_view, std::string_view, std::string_view) override { return Failed; }
  int remove(std::string_view, std::string_view) override { return Failed; }
};

// Which replies say that the service refuses the stored account itself: only a 401 to a
// request that carried the account's credentials, and only once it lasts (below), never after
// one request. A request without the password sends nothing at all.
TEST_F(RetryTest, OnlyARefusalOfTheAccountsOwnCredentialsIsAnnounced) {
  struct Row {
    const char* name;
    bool signedIn;
    bool serviceKnowsUs;
    std::optional<int> fault;
    bool keychainFails;
    int statusSeen;       // 0: nothing came back
    std::size_t reached;  // requests the service saw
    bool announced;
  };
  // clang-format off
  const Row rows[] = {
      {"known account", true, true, {}, false, 200, 1, false},
      {"account the service forgot, one request", true, false, {}, false, 401, 2, false},
      {"another client error", true, true, 403, false, 403, 1, false},
      {"no account yet", false, true, {}, false, 401, 2, false},
      {"password unreadable", true, true, {}, true, 0, 0, false},
  };
  // clang-format on
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> announced;
    ObserverSet observers;
    observers.add(std::string(kAccountRefusedNotification), [&](const Notification& n) {
      if (auto* name = n.objectAs<std::string>()) announced.push_back(*name);
    });
    UserDefaults::standard().removeObjectForKey(kUsernameKey);
    std::optional<std::string> name;
    if (r.signedIn) name = signIn();
    if (name && !r.serviceKnowsUs) peer().state().setPassword(*name, "another");
    if (r.fault) peer().faults().push("ptt/RegisterToken", peer::Fault::status(*r.fault));
    if (r.keychainFails) Keychain::setShared(std::make_shared<FailingKeychain>());
    const auto before = peer().requests().forPath("ptt/RegisterToken").size();

    int code = -1;
    NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("token=0aff"), 30, &code,
                                          true, 1, nullptr);
    env().loop().runPending();
    EXPECT_EQ(code, r.statusSeen);
    EXPECT_EQ(peer().requests().forPath("ptt/RegisterToken").size() - before, r.reached);
    EXPECT_EQ(announced,
              r.announced ? std::vector<std::string>{*name} : std::vector<std::string>{});
    Keychain::setShared(std::make_shared<FileKeychain>(env().dir() / "keychain.plist"));
  }
}

// A refusal is announced only when it held across three checks at least five minutes apart,
// ten minutes in all, with nothing of the account accepted in between: a service that is
// briefly wrong must not cost the user their account.
TEST_F(RetryTest, ARefusalIsAnnouncedOnlyOnceItLasts) {
  enum Step { Refused, Accepted };
  struct Row {
    const char* name;
    std::vector<std::pair<Duration, Step>> requests;  // each after the pause before it
    bool announced;
  };
  using namespace std::chrono;
  // clang-format off
  const Row rows[] = {
      {"three in a minute", {{0s, Refused}, {20s, Refused}, {20s, Refused}}, false},
      {"two, ten minutes apart", {{0s, Refused}, {10min, Refused}}, false},
      {"three over ten minutes", {{0s, Refused}, {5min, Refused}, {5min, Refused}}, true},
      {"a burst, then two more within ten minutes",
       {{0s, Refused}, {10s, Refused}, {5min, Refused}, {4min, Refused}}, false},
      {"many over an hour", {{0s, Refused}, {1min, Refused}, {1h, Refused}, {30s, Refused},
                             {6min, Refused}}, true},
      {"accepted in between",
       {{0s, Refused}, {5min, Refused}, {1min, Accepted}, {4min, Refused}, {5min, Refused}},
       false},
      {"accepted, then refused three times over ten minutes",
       {{0s, Refused}, {5min, Accepted}, {1min, Refused}, {5min, Refused}, {5min, Refused}},
       true},
  };
  // clang-format on
  const auto name = signIn();
  const auto password = *NetworkClient::password();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    AccountRefusal::reset();
    int announced = 0;
    ObserverSet observers;
    observers.add(std::string(kAccountRefusedNotification), [&](const Notification& n) {
      if (auto* refused = n.objectAs<std::string>(); refused && *refused == name) ++announced;
    });
    for (const auto& [pause, step] : r.requests) {
      env().clock()->advance(pause);
      peer().state().setPassword(name, step == Refused ? "what the service knows now" : password);
      int code = -1;
      NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("token=0aff"), &code);
      ASSERT_EQ(code, step == Refused ? 401 : 200);
    }
    env().loop().runPending();
    EXPECT_EQ(announced, r.announced ? 1 : 0);
    EXPECT_EQ(NetworkClient::username(), name);  // announcing it changes nothing
  }
  peer().state().setPassword(name, password);
}

// The checks are kept with the profile: runs of the command line, each making a request or
// two, add up to a refusal confirmed over ten minutes as one long run of the app does.
TEST_F(RetryTest, ARefusalIsCountedOverSeparateRuns) {
  const auto name = signIn();
  const auto password = *NetworkClient::password();
  peer().state().setPassword(name, "what the service knows now");
  auto run = [&] {
    UserDefaults::standard().load();  // what the last run left in the profile
    int code = -1;
    NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("token=0aff"), &code);
    ASSERT_EQ(code, 401);
  };
  run();
  EXPECT_EQ(AccountRefusal::checks(name), 1);
  for (int check = 2; check <= AccountRefusal::kChecks; ++check) {
    EXPECT_FALSE(AccountRefusal::confirmed(name));
    env().clock()->advance(AccountRefusal::kSpan / (AccountRefusal::kChecks - 1));
    run();
    EXPECT_EQ(AccountRefusal::checks(name), check);
  }
  EXPECT_TRUE(AccountRefusal::confirmed(name));
  EXPECT_FALSE(AccountRefusal::confirmed("someone else"));
  // Accepted once: it starts over, in the profile too.
  peer().state().setPassword(name, password);
  int code = -1;
  NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("token=0aff"), &code);
  ASSERT_EQ(code, 200);
  UserDefaults::standard().load();
  EXPECT_EQ(AccountRefusal::checks(name), 0);
  EXPECT_FALSE(AccountRefusal::confirmed(name));
}

// A request repeated until the service accepts it ends once its account is gone (the
// service refused it and the application erased it): it would be refused for ever and hold
// the queue that makes the next account.
TEST_F(RetryTest, ARepeatedRequestEndsWithItsAccount) {
  const auto name = signIn();
  peer().state().setPassword(name, "another");
  ObserverSet observers;
  observers.add(std::string(kAccountRefusedNotification), [&](const Notification& n) {
    if (auto* refused = n.objectAs<std::string>()) MainAppDelegate::eraseAccount(*refused);
  });
  Contact own;
  own.name = "Ann";
  ASSERT_TRUE(run(std::make_shared<RegisterContactOperation>(own)));
  EXPECT_FALSE(NetworkClient::username());
  // Its pauses take no time here: how many rounds ran before the main thread erased the
  // account varies; that it ended does not.
  EXPECT_GE(peer().requests().forPath("ptt/RegisterContact").size(), 2u);
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kRegisterContactKey));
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
    EXPECT_TRUE(env().runUntil([&] { return op->isFinished(); })) << row.name;
  }
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kRegisterContactKey));
}

}  // namespace
}  // namespace qn::test
