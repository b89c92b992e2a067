// The merge of a friends list into the QNFriend rows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "TestEnvironment.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using store::FetchRequest;

constexpr double kReference = 978307200;

class FriendsMergeTest : public ::testing::Test {
 protected:
  FriendsMergeTest() : env(/*virtualTime=*/true) { MainAppDelegate::shared().releaseStore(); }
  ~FriendsMergeTest() override { MainAppDelegate::shared().releaseStore(); }

  // A fresh context each time, so what was saved is read back from the store.
  store::ObjectContext& context() {
    reader_ = std::make_unique<store::ObjectContext>(
        MainAppDelegate::shared().persistentStoreCoordinator());
    return *reader_;
  }
  QNFriend* friendRow(const std::string& userID) {
    return MainAppDelegate::fetchFriendByUserID(userID, std::nullopt, context());
  }
  static std::string entry(const std::string& userID, const std::string& name, long long checkinMs,
                           const std::string& extra = {}) {
    return fmt::format(
        R"(<ContactResolution userID="{}" name="{}" lastCheckin="{}" senderTrustLevel="2" {}>)"
        R"(<address>tel:+1555{}</address></ContactResolution>)",
        userID, name, checkinMs, extra, userID);
  }
  static std::string list(const std::string& entries) {
    return "<ContactList>" + entries + "</ContactList>";
  }
  static std::optional<std::string> storedTimestamp() {
    return UserDefaults::standard().stringForKey(kFetchContactsTimestampKey);
  }
  bool merge(const std::string& xml, bool timestamps, bool conversations) {
    return RegisterContactOperation::updateFriendsListWithXML(xml, timestamps, conversations);
  }

  test::TestEnvironment env;
  std::unique_ptr<store::ObjectContext> reader_;
};

TEST_F(FriendsMergeTest, InsertsUpdatesOnlyWhenNewerAndRaisesTheTimestamp) {
  int posted = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelFriendsMayHaveChanged), [&](const Notification&) { ++posted; });

  ASSERT_TRUE(merge(list(entry("100002", "Bob", 1700000000500)), true, false));
  auto* bob = friendRow("100002");
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->name(), "Bob");
  EXPECT_EQ(bob->trustLevel(), 2);
  EXPECT_EQ(bob->lastUpdated(), (Date{1700000000}));
  EXPECT_EQ(bob->vanityPlateUpdated(), (Date{kReference}));
  ASSERT_TRUE(bob->contact());
  EXPECT_EQ(bob->contact()->addresses, (std::vector<std::string>{"tel:+1555100002"}));
  // Whole seconds times 1000: the newest friend is listed again next time and changes nothing.
  EXPECT_EQ(storedTimestamp(), "1700000000000");
  EXPECT_EQ(posted, 1);

  // The same check-in: the row stays as it is, and no conversation is made for it.
  ASSERT_TRUE(merge(list(entry("100002", "Robert", 1700000000000)), false, true));
  EXPECT_EQ(friendRow("100002")->name(), "Bob");
  EXPECT_EQ(context().count(FetchRequest<Conversation>()), 0u);

  // A later one updates, and the invitation form starts a blank conversation.
  ASSERT_TRUE(merge(list(entry("100002", "Robert", 1700000100000)), false, true));
  EXPECT_EQ(friendRow("100002")->name(), "Robert");
  EXPECT_EQ(context().count(FetchRequest<Conversation>()), 1u);
  EXPECT_EQ(storedTimestamp(), "1700000000000") << "the invitation form leaves it";
}

TEST_F(FriendsMergeTest, UnreadableListChangesNothingAndIsCounted) {
  ASSERT_TRUE(merge(list(entry("100002", "Bob", 1700000000000)), true, false));
  const int errors = ReportErrorOperation::errorCount();
  EXPECT_FALSE(merge("<ContactList><ContactResolution userID=", true, false));
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
  EXPECT_EQ(storedTimestamp(), "1700000000000");
  EXPECT_EQ(context().count(FetchRequest<QNFriend>()), 1u);
}

TEST_F(FriendsMergeTest, QuietFriendsSinkOnlyWhenAFullListArrives) {
  // The virtual clock's wall time is 1.7e9 s; Carol last checked in 40 days before it.
  const long long now = 1700000000;
  const long long fortyDaysAgo = (now - 40 * 86400) * 1000;
  ASSERT_TRUE(merge(list(entry("100003", "Carol", fortyDaysAgo)), true, false));
  EXPECT_EQ(friendRow("100003")->vanityPlateUpdated(), (Date{kReference}));

  // One element: a partial list, nobody sinks.
  ASSERT_TRUE(merge(list(entry("100002", "Bob", now * 1000)), true, false));
  EXPECT_EQ(friendRow("100003")->vanityPlateUpdated(), (Date{kReference}));

  // Two elements: Carol (not in it, quiet for 30 days) sinks; a social friend never does.
  ASSERT_TRUE(
      merge(list(entry("fb:1", "Dan", fortyDaysAgo, R"(externalID="fb:1")")), false, false));
  ASSERT_TRUE(
      merge(list(entry("100002", "Bob", now * 1000 + 1000) + entry("100004", "Eve", now * 1000)),
            true, false));
  EXPECT_EQ(friendRow("100003")->vanityPlateUpdated(), (Date{kReference - 1}));
  EXPECT_EQ(friendRow("100002")->vanityPlateUpdated(), (Date{kReference}));
  auto* dan = MainAppDelegate::fetchFriendByUserID(std::nullopt, "fb:1", context());
  ASSERT_TRUE(dan);
  EXPECT_EQ(dan->vanityPlateUpdated(), (Date{kReference}));
}

// One list merged with one lookup table must find rows as a query per friend did: by user ID
// or external ID, the row a friend got earlier in the same list, and under its new ID after it
// changed.
TEST_F(FriendsMergeTest, ALongListFindsEachFriendsRowOnce) {
  ASSERT_TRUE(merge(list(entry("100002", "Bob", 1700000000000) +
                         entry("tw1", "Tom", 1700000000000, R"(externalID="twitter:@tom")")),
                    true, false));
  // Tom now listed under the service's user ID; Bob twice, the second entry newer; Carol new.
  ASSERT_TRUE(
      merge(list(entry("100005", "Tom", 1700000100000, R"(externalID="twitter:@tom")") +
                 entry("100002", "Bob", 1700000100000) + entry("100003", "Carol", 1700000100000) +
                 entry("100002", "Robert", 1700000200000) +
                 entry("100005", "Thomas", 1700000300000, R"(externalID="twitter:@tom")")),
            true, false));
  EXPECT_EQ(context().count(FetchRequest<QNFriend>()), 3u);
  EXPECT_EQ(friendRow("100002")->name(), "Robert");
  EXPECT_EQ(friendRow("100003")->name(), "Carol");
  EXPECT_EQ(friendRow("100005")->name(), "Thomas");
  EXPECT_FALSE(friendRow("tw1"));
  EXPECT_EQ(storedTimestamp(), "1700000300000");
}

// The process ends while a list is merged: the merge gives up, nothing of it is stored and the
// timestamp stays, so the next download brings the same friends again.
TEST_F(FriendsMergeTest, ACancelledMergeStoresNothing) {
  ASSERT_TRUE(merge(list(entry("100002", "Bob", 1700000000000)), true, false));
  bool merged = true;
  Operation* self = nullptr;
  auto op = std::make_shared<BlockOperation>([&] {
    self->cancel();
    merged = merge(
        list(entry("100002", "Robert", 1700000100000) + entry("100003", "Carol", 1700000100000)),
        true, false);
  });
  self = op.get();
  op->start();
  EXPECT_FALSE(merged);
  EXPECT_EQ(context().count(FetchRequest<QNFriend>()), 1u);
  EXPECT_EQ(friendRow("100002")->name(), "Bob");
  EXPECT_EQ(storedTimestamp(), "1700000000000");
}

}  // namespace
}  // namespace qn
