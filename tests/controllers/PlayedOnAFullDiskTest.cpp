// A message heard while the disk cannot take its played state counts as heard: it never
// plays again, in this run or a later one, the badge leaves it out at once, and once a save
// goes through it is stored played, reported to the service once, and its mark goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "Classes/HeardMessages.h"
#include "FullDisk.h"
#include "Operations/PendingServerWork.h"
#include "PlaybackFixture.h"
#include "platform/Application.h"

namespace qn::test {
namespace {

class PlayedOnAFullDiskTest : public PlaybackFixture {
 protected:
  void TearDown() override {
    disk_.setFull(false);
    PlaybackFixture::TearDown();  // the store's connection goes before the disk does
  }

  // Whether the store holds the message unplayed, as a new reader sees it.
  static bool storedUnplayed(const std::string& id) {
    store::ObjectContext reader(MainAppDelegate::shared().persistentStoreCoordinator());
    QNMessage* m = MainAppDelegate::fetchMessageByID(id, reader);
    return m && m->unplayedConversation();
  }
  // The played reports the service has had.
  std::size_t reports() {
    env().runUntil([] { return pending::queue().operationCount() == 0; });
    return peer().requests().forPath("ptt/MarkMessage").size();
  }
  bool markedAtTheService(const std::string& id) {
    env().runUntil([] { return pending::queue().operationCount() == 0; });
    return peer().state().messages().find(id)->played;
  }
  std::size_t started(const std::string& id) const {
    return static_cast<std::size_t>(std::count(timeline.begin(), timeline.end(), "start " + id));
  }
  static std::filesystem::path markFolder() {
    return MainAppDelegate::applicationDocumentsDirectory() / "heard-unsaved";
  }
  static bool markLeft(const std::string& id) {
    return std::filesystem::exists(markFolder() / HeardMessages::fileNameFor(id));
  }
  // The unplayed count as the badge shows it, counted afresh.
  int badge() {
    MainAppDelegate::shared().scheduleBadgeRecount();
    env().turnOnce();
    return Application::shared().iconBadgeNumber();
  }
  // A message arrives, plays to its end while the disk is full, and the played state is
  // refused. Answers its ID.
  std::string heardOnAFullDisk() {
    // Of now: the badge counts the last 30 days.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string id = arriveFromPeer("u2", stream(400, 10), std::to_string(now.count()));
    EXPECT_EQ(badge(), unplayedBefore_ + 1);
    EXPECT_TRUE(playUntil([&] { return contains("start " + id); }));
    disk_.setFull(true);  // fills while it plays
    EXPECT_TRUE(playedOut(id));
    env().turnOnce();
    return id;
  }
  // Asked to play again as an activation asks for the stored unplayed messages: only a
  // replay plays a heard one.
  void askAgain() {
    startNextRun();
    playUntil([] { return false; }, std::chrono::milliseconds(600));
  }
  // A new process on the same profile: nothing in memory, the files as they are.
  void restartProcess() {
    startNextRun(/*turnLoop=*/false);
    MainAppDelegate::shared().heardMessages().forget();
    env().turnOnce();
  }

  int unplayedBefore_ = 0;  // on the badge before the next message arrives
  FullDisk disk_;           // made before the fixture opens the store, so the store is on it
};

TEST_F(PlayedOnAFullDiskTest, AMessageHeardOnAFullDiskIsKeptAsHeardAndNeverPlaysAgain) {
  const std::string id = heardOnAFullDisk();
  EXPECT_TRUE(storedUnplayed(id)) << "the disk took nothing";
  EXPECT_TRUE(markLeft(id)) << "an empty file needs no data block";
  EXPECT_EQ(badge(), 0) << "heard: off the badge at once";
  EXPECT_EQ(reports(), 0u) << "the service hears of it once it is stored";
  EXPECT_FALSE(controller().markPlayed(id)) << "still full";

  askAgain();
  EXPECT_EQ(started(id), 1u) << "heard in this run";
  restartProcess();  // the disk still full
  playUntil([] { return false; }, std::chrono::milliseconds(600));
  EXPECT_EQ(started(id), 1u) << "heard in an earlier run: its mark says so";
  EXPECT_TRUE(storedUnplayed(id));
  EXPECT_EQ(badge(), 0);

  // A replay is the user's own request: it plays.
  receive(id, /*replay=*/true);
  ASSERT_TRUE(playUntil([&] { return started(id) == 2; }));
}

// However room comes back, the heard message is stored played, reported once, its mark
// removed, and the badge stays right.
TEST_F(PlayedOnAFullDiskTest, OnceASaveGoesThroughTheHeardMessageIsStoredPlayedAndReportedOnce) {
  struct Case {
    const char* name;
    std::function<void()> roomReturns;
  };
  const Case cases[] = {
      {"the retry a few seconds later",
       [this] {
         env().clock()->advance(std::chrono::seconds(6));
         env().turnOnce();
       }},
      {"another save",
       [this] {
         storeMessage("stored-" + std::to_string(unplayedBefore_), "u3", stream(500, 5));
         env().turnOnce();
       }},
      {"an arrival", [this] { arriveFromPeer("u3", stream(500, 5)); }},
      {"an activation", [this] { startNextRun(); }},
      {"the next start", [this] { restartProcess(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer().requests().clear();
    unplayedBefore_ = badge();
    const std::string id = heardOnAFullDisk();
    ASSERT_TRUE(markLeft(id));
    EXPECT_EQ(reports(), 0u);

    disk_.setFull(false);
    c.roomReturns();
    env().runUntil([&] { return !storedUnplayed(id) && !markLeft(id); });
    EXPECT_FALSE(storedUnplayed(id));
    EXPECT_FALSE(markLeft(id)) << "gone once the service was told";
    EXPECT_TRUE(markedAtTheService(id));
    EXPECT_EQ(reports(), 1u);
    EXPECT_EQ(MainAppDelegate::fetchMessageByID(id, context())->unplayedConversation(), nullptr);
    playUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(started(id), 1u) << "not played again on its way into the store";
    EXPECT_EQ(badge(), unplayedBefore_) << "as while the disk was full";
  }
}

// Not even an empty file could be made: the run still holds the message heard, and stores
// it once there is room.
TEST_F(PlayedOnAFullDiskTest, WithoutItsMarkTheRunStillHoldsTheMessageHeard) {
  std::filesystem::remove_all(markFolder());
  { std::ofstream blocker(markFolder()); }  // a file where the folder should be
  MainAppDelegate::shared().heardMessages().forget();

  const std::string id = heardOnAFullDisk();
  EXPECT_FALSE(markLeft(id));
  askAgain();
  EXPECT_EQ(started(id), 1u);
  EXPECT_EQ(badge(), 0);

  disk_.setFull(false);
  env().clock()->advance(std::chrono::seconds(6));
  env().runUntil([&] { return !storedUnplayed(id); });
  EXPECT_FALSE(storedUnplayed(id));
  EXPECT_TRUE(markedAtTheService(id));
  EXPECT_TRUE(MainAppDelegate::shared().heardMessages().empty());
}

}  // namespace
}  // namespace qn::test
