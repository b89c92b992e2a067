// Background, foreground and termination: saving and ending the process when errors were
// counted, the time-boxed expiry, the foreground wait and the time-change refresh.
#include <thread>

#include <fmt/format.h>

#include "Classes/AudioSession.h"
#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "LaunchFixture.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn {
namespace {

using test::LaunchFixture;

// The process would end here; the test unwinds instead, so nothing after it runs.
struct Terminated {};

class LifecycleTest : public LaunchFixture {
 protected:
  LifecycleTest() {
    MainAppDelegate::shared().setTerminator([] { throw Terminated{}; });
  }
  ~LifecycleTest() override {
    MainAppDelegate::shared().setTerminator([] {});
    delegate().setBackgrounded(false);
  }
  store::ObjectContext& context() { return *delegate().managedObjectContext(); }

  // `n` played messages in one conversation, all a year old.
  void addOldMessages(int n) {
    auto* conversation = context().insert<Conversation>();
    conversation->setUserID("u1");
    const std::int64_t yearAgoMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(
            (Clock::shared().wallNow() - std::chrono::hours(24 * 365)).time_since_epoch())
            .count();
    for (int i = 0; i < n; ++i) {
      auto* m = context().insert<QNMessage>();
      m->setMessageID(fmt::format("m{}", i));
      m->setTimestamp(yearAgoMs + i);
      m->setConversation(conversation);
    }
    ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  }
  std::size_t messages() { return context().count(store::FetchRequest<QNMessage>()); }
  std::size_t conversations() { return context().count(store::FetchRequest<Conversation>()); }
  static void autoExpire(bool on) {
    UserDefaults::standard().setBool("quarnel_cleanup_autoexpire", on);
    UserDefaults::standard().setInteger("quarnel_cleanup_expiredays", 7);  // 30 days
  }
};

TEST_F(LifecycleTest, CountedErrorsEndTheProcessAfterSavingAndBeforeAnythingElse) {
  autoExpire(true);
  addOldMessages(3);
  // Unsaved work in the main context and the defaults, as a user leaves it.
  context().insert<Conversation>()->setUserID("unsaved");
  UserDefaults::standard().setString("quarnel_marker", "kept");
  reportNonFatal("a counted failure");
  const auto tasksBefore = Application::shared().backgroundTaskCount();

  EXPECT_THROW(delegate().applicationDidEnterBackground(), Terminated);

  EXPECT_TRUE(delegate().backgrounded());
  // Saved: a second reader of the files sees both.
  UserDefaults reread;
  reread.load(UserDefaults::standard().file());
  EXPECT_EQ(reread.stringForKey("quarnel_marker"), "kept");
  store::ObjectContext fresh(delegate().persistentStoreCoordinator());
  EXPECT_EQ(fresh.count(store::FetchRequest<Conversation>(
                store::Predicate::eq("userID", Value(std::string("unsaved"))))),
            1u);
  // Nothing after the decision: no badge task, no expiry, no settings check.
  EXPECT_EQ(Application::shared().backgroundTaskCount(), tasksBefore);
  EXPECT_EQ(messages(), 3u);
  EXPECT_EQ(calls().settings, 0);
}

// A sound server that went away is an interruption of the audio, but not one a new start
// would end: locking the session meanwhile keeps the app running, even after the app became
// active again while the device was gone. A call still ends it, as before.
TEST_F(LifecycleTest, ALostSoundDeviceDoesNotEndTheProcessInTheBackground) {
  platform::audio::VirtualAudioBackend backend(env.loop());
  AudioSession session(backend);
  ASSERT_TRUE(session.wakeup());
  backend.virtualSession().injectDeviceLost(true);
  env.loop().runPending();
  ASSERT_TRUE(AudioSession::isInterrupted());
  EXPECT_FALSE(session.wakeup());  // the window became active again meanwhile
  EXPECT_EQ(ReportErrorOperation::errorCount(), 0);

  EXPECT_NO_THROW(delegate().applicationDidEnterBackground());
  delegate().setBackgrounded(false);

  backend.virtualSession().injectInterruption(true);
  env.loop().runPending();
  EXPECT_THROW(delegate().applicationDidEnterBackground(), Terminated);
  backend.virtualSession().injectInterruption(false);
  backend.virtualSession().injectDeviceLost(false);
  env.loop().runPending();
  EXPECT_FALSE(AudioSession::isInterrupted());
}

TEST_F(LifecycleTest, ExpiryStopsAt301DeletionsAndTheNextRunContinues) {
  addOldMessages(400);
  // Time stands still: only the count ends a run, however slow the deletions are.
  Clock::setShared(std::make_shared<VirtualClock>(std::chrono::system_clock::now()));
  autoExpire(false);
  delegate().runCleanupWithContext(context());
  EXPECT_EQ(messages(), 400u) << "automatic expiry off";

  autoExpire(true);
  delegate().runCleanupWithContext(context());
  EXPECT_EQ(messages(), 99u);
  // Saved: nothing is left only in memory.
  store::ObjectContext fresh(delegate().persistentStoreCoordinator());
  EXPECT_EQ(fresh.count(store::FetchRequest<QNMessage>()), 99u);

  delegate().runCleanupWithContext(context());
  Clock::setShared(nullptr);
  EXPECT_EQ(messages(), 0u);
  EXPECT_EQ(conversations(), 0u) << "the emptied conversation goes too";
}

// Time that moves 10 ms every time it is read: the two-second box ends the run first.
class TickingClock : public VirtualClock {
 public:
  TickingClock() : VirtualClock(std::chrono::system_clock::now()) {}
  TimePoint now() const override {
    const_cast<TickingClock*>(this)->advance(std::chrono::milliseconds(10));
    return VirtualClock::now();
  }
};

TEST_F(LifecycleTest, ExpiryStopsAtTwoSeconds) {
  addOldMessages(400);
  autoExpire(true);
  Clock::setShared(std::make_shared<TickingClock>());
  delegate().runCleanupWithContext(context());
  Clock::setShared(nullptr);
  const auto deleted = 400u - messages();
  EXPECT_GE(deleted, 150u);
  EXPECT_LE(deleted, 201u);
}

TEST_F(LifecycleTest, UnplayedMessagesAreNeverExpired) {
  addOldMessages(2);
  auto* conversation = context().fetch(store::FetchRequest<Conversation>())[0];
  context().fetch(store::FetchRequest<QNMessage>())[0]->setUnplayedConversation(conversation);
  autoExpire(true);
  delegate().runCleanupWithContext(context());
  EXPECT_EQ(messages(), 1u);
  EXPECT_EQ(conversations(), 1u);
}

TEST_F(LifecycleTest, OnlyAnOnlineBackgroundEntryChecksSettingsAndDrainsTheQueue) {
  struct Row {
    const char* name;
    Reachability::Status status;
    int settingsChecks;
    std::size_t tasks;  // the badge recount always; the queue drain only online
  };
  const Row rows[] = {{"online", Reachability::Status::Reachable, 1, 2},
                      {"offline", Reachability::Status::NotReachable, 0, 1}};
  auto& app = Application::shared();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Reachability::shared().setOverride(r.status);
    const int settingsBefore = calls().settings;
    const auto tasksBefore = app.backgroundTaskCount();
    delegate().applicationDidEnterBackground();
    EXPECT_TRUE(delegate().backgrounded());
    EXPECT_EQ(calls().settings - settingsBefore, r.settingsChecks);
    EXPECT_EQ(app.backgroundTaskCount() - tasksBefore, r.tasks);
    delegate().applicationWillEnterForeground();
    ASSERT_TRUE(env.runUntil([&] { return app.backgroundTaskCount() == tasksBefore; }));
  }
  Reachability::shared().setOverride(Reachability::Status::Reachable);
}

TEST_F(LifecycleTest, OneBadgeRecountAtATimeAndNoneBeforeAMessageListArrived) {
  auto& app = Application::shared();
  addOldMessages(1);
  auto* conversation = context().fetch(store::FetchRequest<Conversation>())[0];
  context().fetch(store::FetchRequest<QNMessage>())[0]->setUnplayedConversation(conversation);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  env.loop().runPending();  // the save's own recount
  app.setIconBadgeNumber(7);
  const auto tasksBefore = app.backgroundTaskCount();

  EXPECT_TRUE(delegate().runCleanupOperationsInBackground());
  EXPECT_FALSE(delegate().runCleanupOperationsInBackground()) << "the first one still runs";
  ASSERT_TRUE(env.runUntil([&] { return app.backgroundTaskCount() == tasksBefore; }));
  EXPECT_EQ(app.iconBadgeNumber(), 7) << "no message list fetched in this process yet";
  EXPECT_TRUE(delegate().runCleanupOperationsInBackground()) << "finished: a new one may start";
  ASSERT_TRUE(env.runUntil([&] { return app.backgroundTaskCount() == tasksBefore; }));
  app.setIconBadgeNumber(0);
}

TEST_F(LifecycleTest, WaitForForegroundBlocksWhileBackgrounded) {
  delegate().setBackgrounded(true);
  std::atomic<bool> resumed{false};
  std::thread poll([&] {
    delegate().waitForForeground();
    resumed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(resumed);
  delegate().applicationWillEnterForeground();
  poll.join();
  EXPECT_TRUE(resumed);
}

TEST_F(LifecycleTest, SignificantTimeChangeRefreshesOnce) {
  int refreshes = 0;
  ObserverSet observers;
  observers.add("kQuarnelContextRefresh", [&](const Notification&) { ++refreshes; });
  delegate().applicationSignificantTimeChange();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(LifecycleTest, TerminationCancelsPlaybackAndSaves) {
  int cancels = 0;
  ObserverSet observers;
  observers.add("kQuarnelCancelPlayback", [&](const Notification&) { ++cancels; });
  context().insert<Conversation>()->setUserID("late");
  delegate().applicationWillTerminate();
  EXPECT_EQ(cancels, 1);
  store::ObjectContext fresh(delegate().persistentStoreCoordinator());
  EXPECT_EQ(fresh.count(store::FetchRequest<Conversation>()), 1u);
}

}  // namespace
}  // namespace qn
