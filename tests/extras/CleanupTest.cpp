// Message cleanup: which messages an age limit expires, the screen's description and
// button, an on-demand run, and a clock set far ahead.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "../support/TestEnvironment.h"
#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/CleanupOptionsController.h"
#include "Extras/CleanupOptionsScreen.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using std::chrono::hours;

class CleanupTest : public ::testing::Test {
 protected:
  CleanupTest() {
    MainAppDelegate::shared().releaseStore();
    Clock::setShared(clock);
  }
  ~CleanupTest() override {
    Clock::setShared(nullptr);
    MainAppDelegate::shared().releaseStore();
  }
  store::ObjectContext& context() { return *MainAppDelegate::shared().managedObjectContext(); }

  // A message `age` before the clock's now, in conversation `userID`.
  QNMessage* add(const std::string& id, std::chrono::minutes age,
                 const std::string& userID = "u1") {
    Conversation* conversation = conversationFor(userID);
    auto* m = context().insert<QNMessage>();
    m->setMessageID(id);
    m->setTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(
                        (clock->wallNow() - age).time_since_epoch())
                        .count());
    m->setConversation(conversation);
    return m;
  }
  Conversation* conversationFor(const std::string& userID) {
    auto found = context().fetch(
        store::FetchRequest<Conversation>(store::Predicate::eq("userID", Value(userID))));
    if (!found.empty()) return found.front();
    auto* c = context().insert<Conversation>();
    c->setUserID(userID);
    return c;
  }
  std::set<std::string> remaining() {
    std::set<std::string> ids;
    for (auto* m : context().fetch(store::FetchRequest<QNMessage>()))
      ids.insert(m->messageID().value_or(""));
    return ids;
  }
  static void setLimit(int index, bool keepFavorites) {
    UserDefaults::standard().setInteger(kCleanupExpireDaysKey, index);
    UserDefaults::standard().setBool(kCleanupKeepFavoritesKey, keepFavorites);
  }
  // A whole run, as the screen's button and the automatic run make it.
  void expireAll(CleanupOptionsController::Run run) {
    CleanupOptionsController expirer(context(), run);
    expirer.startExpiring();
    while (expirer.expireNextMessage()) {
    }
    ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  }

  test::TestEnvironment env;
  std::shared_ptr<VirtualClock> clock =
      std::make_shared<VirtualClock>(std::chrono::system_clock::now());
};

TEST_F(CleanupTest, AnAgeLimitExpiresExactlyTheMessagesOlderThanIt) {
  // 30 days (index 7): one minute either side of the bound.
  add("just-older", hours(24 * 30) + std::chrono::minutes(1));
  add("just-newer", hours(24 * 30) - std::chrono::minutes(1));
  add("year-old", hours(24 * 365));
  add("today", hours(1));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  expireAll(CleanupOptionsController::Run::OnDemand);
  EXPECT_EQ(remaining(), (std::set<std::string>{"just-newer", "today"}));
}

TEST_F(CleanupTest, FavouritesAndUnplayedMessagesAreSparedAsChosen) {
  struct Case {
    const char* name;
    int index;
    bool keepFavorites;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"all, favourites kept", 0, true, {"favourite", "unplayed"}},
      {"all, favourites too", 0, false, {"unplayed"}},
      {"never", 11, false, {"old", "favourite", "unplayed", "sent-old", "new"}},
      {"older than 7 days", 5, false, {"unplayed", "new"}},
  };
  for (const Case& c : cases) {
    for (auto* m : context().fetch(store::FetchRequest<QNMessage>())) context().deleteObject(m);
    add("old", hours(24 * 10));
    add("favourite", hours(24 * 10))->setFavorite(true);
    add("sent-old", hours(24 * 10), "u2")->setOriginated(true);
    QNMessage* unplayed = add("unplayed", hours(24 * 10));
    unplayed->setUnplayedConversation(unplayed->conversation());
    add("new", hours(24 * 3));
    ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
    setLimit(c.index, c.keepFavorites);
    // The screen's button counts in the store what a run lists: the two must agree.
    CleanupOptionsController counter(context(), CleanupOptionsController::Run::OnDemand);
    EXPECT_EQ(counter.countExpiredMessages(), 5 - c.left.size()) << c.name;
    expireAll(CleanupOptionsController::Run::OnDemand);
    EXPECT_EQ(remaining(), c.left) << c.name;
  }
}

TEST_F(CleanupTest, AConversationGoesWithItsLastMessageOnly) {
  add("a-old", hours(24 * 100), "a");
  add("b-old", hours(24 * 100), "b");
  add("b-new", hours(1), "b");
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  expireAll(CleanupOptionsController::Run::OnDemand);
  std::set<std::string> users;
  for (auto* c : context().fetch(store::FetchRequest<Conversation>()))
    users.insert(c->userID().value_or(""));
  EXPECT_EQ(users, std::set<std::string>{"b"});
}

TEST_F(CleanupTest, AClockFarAheadStopsTheAutomaticRunButNotTheUsersOwn) {
  add("recent", hours(24 * 2));
  add("old", hours(24 * 90));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  // Ten years on: every message looks old, the newest one too.
  clock->advance(hours(24 * 3650));
  expireAll(CleanupOptionsController::Run::Automatic);
  EXPECT_EQ(remaining().size(), 2u) << "nothing deleted unattended";
  // Within the bound the automatic run works as usual.
  clock->advance(-hours(24 * 3650) + hours(24 * 300));
  expireAll(CleanupOptionsController::Run::Automatic);
  EXPECT_TRUE(remaining().empty());
}

TEST_F(CleanupTest, AMessageDeletedElsewhereDuringARunIsSkipped) {
  for (int i = 0; i < 3; ++i) add(fmt::format("m{}", i), hours(24 * 100));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  CleanupOptionsController expirer(context(), CleanupOptionsController::Run::OnDemand);
  expirer.startExpiring();
  ASSERT_EQ(expirer.listedCount(), 3u);
  // The message list deletes one meanwhile.
  context().deleteObject(context().fetch(store::FetchRequest<QNMessage>(
      store::Predicate::eq("messageID", Value(std::string("m1")))))[0]);
  int deleted = 0;
  while (expirer.expireNextMessage()) ++deleted;
  EXPECT_EQ(deleted, 2);
  EXPECT_TRUE(remaining().empty());
}

TEST_F(CleanupTest, ALongRunReadsSliceAfterSliceOldestFirstAndStopsAtItsCount) {
  // More than two slices' worth, each a minute older than the next, stored newest first.
  constexpr int kOld = 450;
  for (int i = kOld - 1; i >= 0; --i)
    add(fmt::format("m{:03}", i), hours(24 * 100) + std::chrono::minutes(kOld - i));
  add("new", hours(1));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  CleanupOptionsController expirer(context(), CleanupOptionsController::Run::OnDemand);
  expirer.startExpiring();
  ASSERT_EQ(expirer.listedCount(), static_cast<std::size_t>(kOld));

  // Stopped after 250: the 200 newest old ones are left, saved or not.
  for (int i = 0; i < 250; ++i) ASSERT_TRUE(expirer.expireNextMessage()) << i;
  EXPECT_EQ(expirer.expiredCount(), 250u);
  auto left = remaining();
  EXPECT_EQ(left.size(), 201u);
  EXPECT_EQ(*left.begin(), "m250") << "the oldest go first";

  // A message that grows old during the run is not taken beyond the count it started with.
  add("aged-meanwhile", hours(24 * 200));
  int more = 0;
  while (expirer.expireNextMessage()) ++more;
  EXPECT_EQ(more, kOld - 250);
  EXPECT_EQ(expirer.expiredCount(), static_cast<std::size_t>(kOld));
  EXPECT_FALSE(expirer.expireNextMessage());
  EXPECT_EQ(remaining().size(), 2u);
}

// Favourites not kept: the run takes the other old messages first, oldest first, then the
// old favourites, and ends with every one it counted gone.
TEST_F(CleanupTest, WithoutKeepingFavouritesTheRunTakesThemAfterTheOthers) {
  constexpr int kOld = 250;
  std::set<std::string> favourites;
  for (int i = 0; i < kOld; ++i) {
    const auto id = fmt::format("m{:03}", i);
    QNMessage* m = add(id, hours(24 * 100) + std::chrono::minutes(kOld - i));
    if (i % 5 == 0) {
      m->setFavorite(true);
      favourites.insert(id);
    }
  }
  add("new", hours(1));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  setLimit(7, false);
  CleanupOptionsController expirer(context(), CleanupOptionsController::Run::OnDemand);
  expirer.startExpiring();
  ASSERT_EQ(expirer.listedCount(), static_cast<std::size_t>(kOld));

  const int others = kOld - static_cast<int>(favourites.size());
  for (int i = 0; i < others + 1; ++i) ASSERT_TRUE(expirer.expireNextMessage()) << i;
  auto left = remaining();
  left.erase("new");
  favourites.erase("m000");  // the oldest favourite, taken first after the others
  EXPECT_EQ(left, favourites);

  while (expirer.expireNextMessage()) {
  }
  EXPECT_EQ(expirer.expiredCount(), static_cast<std::size_t>(kOld));
  EXPECT_EQ(remaining(), std::set<std::string>{"new"});
}

class CleanupScreenTest : public CleanupTest {
 protected:
  std::shared_ptr<CleanupOptionsScreen> open() {
    auto screen = std::make_shared<CleanupOptionsScreen>();
    screen->view();
    screen->viewDidAppear(false);
    env.turnOnce();  // the message list is computed on the next turn
    return screen;
  }
};

TEST_F(CleanupScreenTest, FirstOpeningKeepsFavouritesAndSixtyDays) {
  auto screen = open();
  EXPECT_EQ(screen->expireDaysSlider().value(), 8);
  EXPECT_TRUE(screen->keepFavoritesSwitch().isOn());
  EXPECT_FALSE(screen->autoExpireSwitch().isOn());
  // "on-demand" is never cut at its hyphen where the line wraps.
  EXPECT_EQ(screen->expirationLabel().text(),
            "Messages older than 60 days will be expired on\u2011demand (except for favorites).");
}

TEST_F(CleanupScreenTest, TheDescriptionFollowsTheControls) {
  struct Case {
    int index;
    bool autoExpire, keepFavorites;
    const char* text;
  };
  const Case cases[] = {
      {7, true, true,
       "Messages older than 30 days will be expired whenever the app exits (except for "
       "favorites)."},
      {0, false, false, "All messages will be expired on-demand."},
      {11, true, true, "No messages will be expired."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CleanupOptionsScreen::expirationText(c.index, c.autoExpire, c.keepFavorites), c.text);
}

TEST_F(CleanupScreenTest, TheButtonExpiresTheListedMessagesAndSaves) {
  for (int i = 0; i < 5; ++i) add(fmt::format("m{}", i), hours(24 * 100));
  add("new", hours(1));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  {
    // Titled as the screen comes in, not blank until it is in.
    auto coming = std::make_shared<CleanupOptionsScreen>();
    coming->view();
    EXPECT_EQ(coming->expireMessagesButton().currentTitle(), "Expire 5 Messages Now");
  }
  auto screen = open();
  EXPECT_EQ(screen->expireMessagesButton().currentTitle(), "Expire 5 Messages Now");
  ASSERT_TRUE(screen->expireMessagesButton().isEnabled());

  screen->expireMessagesButton().tap();
  EXPECT_TRUE(screen->isExpiring());
  EXPECT_EQ(screen->expireMessagesButton().currentTitle(), "Stop Expiring");
  EXPECT_FALSE(screen->progressView().isHidden());
  ASSERT_TRUE(env.runUntil([&] { return !screen->isExpiring(); }));
  env.turnOnce();  // the list is computed again

  EXPECT_TRUE(screen->progressView().isHidden());
  EXPECT_EQ(screen->expireMessagesButton().currentTitle(), "No Messages To Expire");
  EXPECT_FALSE(screen->expireMessagesButton().isEnabled());
  store::ObjectContext fresh(MainAppDelegate::shared().persistentStoreCoordinator());
  EXPECT_EQ(fresh.count(store::FetchRequest<QNMessage>()), 1u) << "saved";
}

TEST_F(CleanupScreenTest, ALongRunSavesAsItGoesAndStopsWhereThePressFindsIt) {
  for (int i = 0; i < 600; ++i) add(fmt::format("m{}", i), hours(24 * 100));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto screen = open();
  ASSERT_EQ(screen->expireMessagesButton().currentTitle(), "Expire 600 Messages Now");
  store::ObjectContext fresh(MainAppDelegate::shared().persistentStoreCoordinator());
  auto stored = [&] { return fresh.count(store::FetchRequest<QNMessage>()); };

  screen->expireMessagesButton().tap();
  env.turnOnce();
  // Each turn takes a share and saves it: the window is never held by one long save.
  ASSERT_TRUE(screen->isExpiring());
  const auto midway = stored();
  EXPECT_LT(midway, 600u);
  EXPECT_GT(midway, 0u);
  EXPECT_GT(screen->progress(), 0.0);
  EXPECT_LT(screen->progress(), 1.0);

  screen->expireMessagesButton().tap();  // Stop Expiring
  EXPECT_FALSE(screen->isExpiring());
  EXPECT_TRUE(screen->progressView().isHidden());
  env.turnOnce();  // counted again
  const auto left = stored();
  EXPECT_GT(left, 0u);
  EXPECT_EQ(screen->expireMessagesButton().currentTitle(),
            fmt::format("Expire {} Messages Now", left));

  // Started again, it takes the rest.
  screen->expireMessagesButton().tap();
  ASSERT_TRUE(env.runUntil([&] { return !screen->isExpiring(); }));
  EXPECT_EQ(stored(), 0u);
}

TEST_F(CleanupScreenTest, NeverExpiringDisablesTheButton) {
  add("old", hours(24 * 1000));
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto screen = open();
  screen->expireDaysSlider().userMoved(11);
  env.turnOnce();
  EXPECT_EQ(UserDefaults::standard().integerForKey(kCleanupExpireDaysKey), 11);
  EXPECT_EQ(screen->expirationLabel().text(), "No messages will be expired.");
  EXPECT_EQ(screen->expireMessagesButton().currentTitle(), "No Messages To Expire");
  EXPECT_FALSE(screen->expireMessagesButton().isEnabled());
}

}  // namespace
}  // namespace qn
