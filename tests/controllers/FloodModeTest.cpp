// Automatic playback switching off when messages pour in, and back on once they calm down.
#include <gtest/gtest.h>

#include "Controllers/FloodDetector.h"
#include "PlaybackFixture.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class FloodModeTest : public PlaybackFixture {
 protected:
  // A new message from `sender`, `gap` of (virtual) time after the previous one.
  QNMessage* arriveAfter(std::chrono::milliseconds gap, const std::string& sender) {
    env().loop().advance(gap);
    std::string id = "m" + std::to_string(++count_);
    QNMessage* m = storeMessage(id, sender, stream(400, 100));
    m->setClientState(2);  // as the list shows a message it expects to play
    receive(id);
    return m;
  }
  int floodStarts() const {
    return static_cast<int>(std::count(timeline.begin(), timeline.end(), "cancel-playback"));
  }
  int count_ = 0;
};

TEST_F(FloodModeTest, StartsAtTheTwentyThirdMessageASecondApartAndEndsBelowFive) {
  UserDefaults::standard().setString("quarnel_recipient_userid", "current");
  for (int i = 1; i <= 22; ++i) arriveAfter(i == 1 ? 200s : 1s, "u2");
  EXPECT_FALSE(controller().floodMode());
  EXPECT_EQ(controller().playQueue().size(), 21u);
  EXPECT_TRUE(env().alerts().history().empty());

  QNMessage* m23 = arriveAfter(1s, "u2");
  EXPECT_TRUE(controller().floodMode());
  EXPECT_EQ(floodStarts(), 1);
  ASSERT_EQ(env().alerts().history().size(), 1u);
  EXPECT_NE(env().alerts().history()[0].message.find("lot of messages at once"), std::string::npos);
  // Everything playing or waiting was cancelled; the 23rd is set aside.
  EXPECT_FALSE(controller().isPlaying());
  EXPECT_TRUE(controller().playQueue().empty());
  EXPECT_EQ(std::count_if(timeline.begin(), timeline.end(),
                          [](const std::string& e) { return e.starts_with("cancel m"); }),
            22);
  EXPECT_EQ(m23->clientState(), 0);

  // The current recipient is still heard (and counted); anyone else is neither played nor
  // queued.
  arriveAfter(1s, "current");
  EXPECT_TRUE(controller().isPlaying());
  QNMessage* other = arriveAfter(1s, "u2");
  EXPECT_TRUE(controller().playQueue().empty());
  EXPECT_EQ(other->clientState(), 0);

  // A message a minute: the count falls by half plus one each time, to about 11, then 6.6
  // (still on), then 4.3: flood mode ends on that message, which is played in its turn.
  arriveAfter(60s, "u2");
  EXPECT_TRUE(controller().floodMode());
  arriveAfter(60s, "u2");
  EXPECT_TRUE(controller().floodMode());
  QNMessage* last = arriveAfter(60s, "u2");
  EXPECT_FALSE(controller().floodMode());
  EXPECT_EQ(controller().playQueue(), std::vector<std::string>{*last->messageID()});
  EXPECT_EQ(floodStarts(), 1);
}

TEST_F(FloodModeTest, TheCurrentRecipientAndReplaysDoNotCountOutsideAFlood) {
  UserDefaults::standard().setString("quarnel_recipient_userid", "current");
  for (int i = 0; i < 30; ++i) {
    QNMessage* m = arriveAfter(1s, "current");
    receive(*m->messageID(), /*replay=*/true);
    receive("m1", true);
  }
  EXPECT_FALSE(controller().floodMode());
  EXPECT_EQ(floodStarts(), 0);
}

TEST(FloodDetectorTest, CountsLeakOverTwoMinutes) {
  auto clock = std::make_shared<VirtualClock>();
  Clock::setShared(clock);
  FloodDetector flood;
  EXPECT_EQ(flood.count(), FloodDetector::Change::None);
  EXPECT_EQ(flood.floodCounter(), 0.0f);  // the first message after a quiet spell counts 0
  // A steady message every 4 s settles at 120 / 4 = 30: flood mode comes on on the way.
  bool started = false;
  for (int i = 0; i < 200; ++i) {
    clock->advance(4s);
    started = flood.count() == FloodDetector::Change::Started || started;
  }
  EXPECT_TRUE(started);
  EXPECT_NEAR(flood.floodCounter(), 30.0f, 0.1f);
  // Every 30 s it settles at 4: below 5, so the mode ends.
  FloodDetector::Change change = FloodDetector::Change::None;
  for (int i = 0; i < 50 && change != FloodDetector::Change::Ended; ++i) {
    clock->advance(30s);
    change = flood.count();
  }
  EXPECT_EQ(change, FloodDetector::Change::Ended);
  EXPECT_FALSE(flood.floodMode());
  // More than two quiet minutes start the count again at 0.
  clock->advance(121s);
  flood.count();
  EXPECT_EQ(flood.floodCounter(), 0.0f);
  Clock::setShared(nullptr);
}

}  // namespace
}  // namespace qn::test
