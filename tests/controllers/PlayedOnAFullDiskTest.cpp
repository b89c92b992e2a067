// A message heard while the disk cannot take its played state: the store, the service and
// the badge keep holding it unplayed, and a later run with room plays it again and marks it.
#include <gtest/gtest.h>

#include <algorithm>

#include "FullDisk.h"
#include "Operations/PendingServerWork.h"
#include "PlaybackFixture.h"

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
  bool markedAtTheService(const std::string& id) {
    env().runUntil([] { return pending::queue().operationCount() == 0; });
    return peer().state().messages().find(id)->played;
  }
  std::size_t finished(const std::string& id) const {
    return static_cast<std::size_t>(std::count(timeline.begin(), timeline.end(), "finish " + id));
  }

  FullDisk disk_;  // made before the fixture opens the store, so the store is on it
};

TEST_F(PlayedOnAFullDiskTest, AMessageHeardWhenItsPlayedStateCannotBeSavedStaysUnplayed) {
  const std::string id = arriveFromPeer("u2", stream(400, 10));
  ASSERT_TRUE(playUntil([&] { return contains("start " + id); }));
  disk_.setFull(true);
  ASSERT_TRUE(playedOut(id));
  env().turnOnce();
  EXPECT_TRUE(storedUnplayed(id));
  EXPECT_NE(MainAppDelegate::fetchMessageByID(id, context())->unplayedConversation(), nullptr)
      << "in memory as in the store";
  EXPECT_FALSE(markedAtTheService(id));
  EXPECT_FALSE(controller().markPlayed(id)) << "still full";

  disk_.setFull(false);
  startNextRun();
  ASSERT_TRUE(playUntil([&] { return finished(id) == 2; }));
  env().turnOnce();
  EXPECT_FALSE(storedUnplayed(id));
  EXPECT_TRUE(markedAtTheService(id));
}

}  // namespace
}  // namespace qn::test
