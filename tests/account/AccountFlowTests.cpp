// The whole way from a new installation to a registered user with friends, against the
// in-process peer: account creation after the terms, the own contact's registration, the
// friends download and its merge, and when a registration is (not) sent again.
#include <gtest/gtest.h>

#include <mutex>

#include "AccountFixture.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/CreateAccountOperation.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/RegisterTokenOperation.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class AccountFlowTest : public AccountFixture {
 protected:
  std::size_t requests(std::string_view path) { return peer().requests().forPath(path).size(); }
  std::shared_ptr<RegisterContactOperation> registration(const Contact& own) {
    auto op = std::make_shared<RegisterContactOperation>(own);
    op->setToken(Bytes{0x0a, 0xff});
    return op;
  }
};

TEST_F(AccountFlowTest, FromTermsToFriends) {
  std::mutex logMutex;
  std::string logged;
  setLogSink([&](std::string_view line) {
    std::lock_guard lock(logMutex);
    logged.append(line).append("\n");
  });
  int senderChanged = 0, tokenSent = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelSenderChanged), [&](const Notification&) {
    EXPECT_TRUE(isMainThread());
    ++senderChanged;
  });
  observers.add(std::string(kAPNTokenSentNotification), [&](const Notification&) { ++tokenSent; });

  // Terms not accepted: nothing is sent.
  auto create = std::make_shared<CreateAccountOperation>();
  queue().addOperation(create);
  env().runUntil([] { return false; }, 1500ms);
  EXPECT_EQ(requests("public/CreateAccount"), 0u);
  EXPECT_FALSE(create->isFinished());

  // Accepted: the account is made and stored.
  UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  ASSERT_TRUE(env().runUntil([&] { return create->isFinished(); }, 2min));
  EXPECT_EQ(requests("public/CreateAccount"), 1u);
  auto name = NetworkClient::username();
  ASSERT_TRUE(name);
  auto expected = peer().state().passwordFor(*name);
  ASSERT_TRUE(expected);
  EXPECT_TRUE(expected->starts_with(Config::shared().get("account_fixed_text")));
  EXPECT_EQ(Keychain::shared().find(kAccountKeychainService, *name).value, *expected);
  EXPECT_EQ(Keychain::shared().find(kAccountKeychainService, kKeychainUsernameAccount).value,
            *name);
  EXPECT_EQ(UserDefaults::standard().stringForKey(kUsernameKey), *name);
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kPasswordKey)) << "only in the keychain";

  // A friend of ours is registered with the service.
  auto bob = peer().state().createAccount();
  peer().state().contacts().registerContact(bob.userID, "name=Bob&address=tel%3A%2B15550100",
                                            1700000000000);
  peer().state().contacts().befriend(*name, bob.userID);

  Contact own;
  own.name = "Ann";
  own.addresses = std::vector<std::string>{"email:ann@example.com", "tel:+15550199"};
  ASSERT_TRUE(run(registration(own)));
  auto registered = peer().state().contacts().registrationFor(*name);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->name, "Ann");
  EXPECT_EQ(registered->addresses, *own.addresses);
  EXPECT_EQ(peer().state().contacts().tokenFor(*name), "0aff");
  EXPECT_EQ(tokenSent, 1);
  {
    store::ObjectContext reader(MainAppDelegate::shared().persistentStoreCoordinator());
    auto* row = MainAppDelegate::fetchFriendByUserID(bob.userID, std::nullopt, reader);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name(), "Bob");
    EXPECT_EQ(row->contact()->addresses, (std::vector<std::string>{"tel:+15550100"}));
  }
  EXPECT_EQ(UserDefaults::standard().stringForKey(kFetchContactsTimestampKey), "1700000000000");

  // Activated again with nothing changed: no registration, but the friends are fetched.
  ASSERT_TRUE(run(registration(own)));
  EXPECT_EQ(requests("ptt/RegisterContact"), 1u);
  EXPECT_EQ(requests("ptt/GetContacts"), 2u);
  EXPECT_EQ(peer().requests().forPath("ptt/GetContacts").back().query.front().second,
            "1700000000000");

  // A changed privacy level is a new registration: the name alone.
  UserDefaults::standard().setInteger(kPrivacyLevelKey, 4);
  ASSERT_TRUE(run(registration(own)));
  EXPECT_EQ(requests("ptt/RegisterContact"), 2u);
  EXPECT_TRUE(peer().state().contacts().registrationFor(*name)->addresses.empty());

  // The service lost us: 410, the sender is announced changed and the next run registers.
  peer().state().contacts().forget(*name);
  ASSERT_TRUE(run(registration(own)));
  EXPECT_TRUE(env().runUntil([&] { return senderChanged == 1; }));
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kRegisterContactKey));
  ASSERT_TRUE(run(registration(own)));
  EXPECT_EQ(requests("ptt/RegisterContact"), 3u);

  setLogSink(nullptr);
  std::lock_guard lock(logMutex);
  EXPECT_NE(logged.find("Set new username"), std::string::npos);
  EXPECT_EQ(logged.find(*expected), std::string::npos) << "the password never reaches the log";
}

TEST_F(AccountFlowTest, ServiceRequestsNeedTheAccountsCredentials) {
  signIn();
  auto token = std::make_shared<RegisterTokenOperation>(Bytes{0x01});
  ASSERT_TRUE(run(token));
  EXPECT_EQ(peer().requests().forPath("ptt/RegisterToken").back().status, 200);

  // A wrong password is refused before any endpoint sees it.
  NetworkClient::storeUsername(*NetworkClient::username(), "wrong");
  int code = 0;
  NetworkClient::sendSynchronousRequest("ptt/GetContacts?lastts=0", std::nullopt, 30, &code, true,
                                        0, nullptr);
  EXPECT_EQ(code, 401);
  auto seen = peer().requests().forPath("ptt/GetContacts");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 401);
}

}  // namespace
}  // namespace qn::test
