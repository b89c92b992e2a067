// The talk button: hold to record to the current recipient, the 30-second countdown, the
// release tail and the uploads in flight.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes/NotificationNames.h"
#include "MainScreenFixture.h"
#include "Operations/ReportErrorOperation.h"
#include "RecordingViewHost.h"

namespace qn::test {
namespace {

using std::chrono::milliseconds;

class MainScreenTalkTest : public MainScreenFixture {};

class CountdownTest : public MainScreenFixture {
 protected:
  CountdownTest() : MainScreenFixture(true) {}

  // Presses the button and lets the start step (next loop turn) run.
  void press() {
    talkButton().touchDown();
    env().loop().runPending();
    ASSERT_TRUE(screen().isRecording());
    ASSERT_EQ(screen().recordingSecsLeft(), 30);
  }
  // Ends the stream the stop left waiting for its last buffer.
  void finishTail() { capture(1); }
};

TEST_F(MainScreenTalkTest, HoldRecordReleaseSendsToTheCurrentRecipient) {
  chooseBob();
  talkButton().touchDown();
  EXPECT_FALSE(screen().views().dimView->isHidden());
  EXPECT_DOUBLE_EQ(talkButton().scale(), 0.9);
  ASSERT_TRUE(env().runUntil([&] { return started_ == 1; }));
  EXPECT_EQ(screen().numJobsOutgoing(), 1);
  capture(4);
  talkButton().touchUp(false);  // released outside the button: still a release
  EXPECT_DOUBLE_EQ(talkButton().scale(), 1.0);
  EXPECT_TRUE(screen().isRecording()) << "the stop comes 0.2 s after the release";
  ASSERT_TRUE(env().runUntil([&] { return !screen().isRecording(); }));
  capture(1);
  ASSERT_TRUE(env().runUntil([&] { return submitted_ != nullptr || failed_ > 0; }));
  ASSERT_NE(submitted_, nullptr);
  auto stored = peer().state().messages().messagesAfter("bob", 0);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(env().runUntil([&] { return screen().numJobsOutgoing() == 0; }));
  EXPECT_FALSE(screen().submittingConversation());
  // The sent message's conversation is the list's top row, selected, with the sent mark.
  ASSERT_TRUE(env().runUntil([&] { return table().numberOfRows(0) == 1; }));
  auto row = table().cell({0, 0});
  EXPECT_EQ(row.text, "Bob");
  EXPECT_NE(row.detailText.find("\u279A"), std::string::npos) << row.detailText;
  EXPECT_TRUE(screen().views().dimView->isHidden());
}

// A recording always shows: a screen that comes over this one (a pushed list, a picker, a
// tab) ends the press as a cancelled touch.
TEST_F(MainScreenTalkTest, AScreenComingOverTheTalkScreenEndsTheRecording) {
  chooseBob();
  talkButton().touchDown();
  ASSERT_TRUE(env().runUntil([&] { return started_ == 1; }));
  capture(2);
  screen().viewWillDisappear(false);
  EXPECT_FALSE(talkButton().isTracking());
  ASSERT_TRUE(env().runUntil([&] { return !screen().isRecording(); }));
  capture(1);
  ASSERT_TRUE(env().runUntil([&] { return submitted_ != nullptr || failed_ > 0; }));
  EXPECT_TRUE(screen().views().dimView->isHidden());
}

TEST_F(MainScreenTalkTest, OfflinePressShowsTheAlertAndLeavesTheOverlayHidden) {
  chooseBob();
  NetworkClient::reachability().setOverride(Reachability::Status::NotReachable);
  talkButton().touchDown();
  env().loop().runPending();
  EXPECT_FALSE(screen().isRecording());
  EXPECT_TRUE(screen().views().dimView->isHidden());
  EXPECT_EQ(started_, 0);
  EXPECT_FALSE(env().alerts().history().empty());
}

// A press with no microphone to record from, because none is there or the sound device has
// gone: the user reads what a desktop user can act on, and nothing starts.
struct MissingDevice {
  const char* name;
  void (*take)(platform::audio::VirtualSession&);
};

class NoMicrophoneTest : public MainScreenFixture,
                         public ::testing::WithParamInterface<MissingDevice> {};

TEST_P(NoMicrophoneTest, APressSaysTheSoundDeviceIsNotThere) {
  chooseBob();
  GetParam().take(backend().virtualSession());
  auto& session = controller().audioSession();
  ASSERT_TRUE(env().runUntil([&] { return !session.inputAvailable() || session.deviceLost(); }));
  talkButton().touchDown();
  env().loop().runPending();
  EXPECT_FALSE(screen().isRecording());
  EXPECT_EQ(started_, 0);
  ASSERT_FALSE(env().alerts().history().empty());
  EXPECT_EQ(env().alerts().history().back().message,
            "No microphone or sound device was found. Check that one is connected and that the "
            "sound server (such as PipeWire or PulseAudio) is running.");
}

void noMicrophone(platform::audio::VirtualSession& s) {
  s.injectInputAvailable(false);
}
void deviceGone(platform::audio::VirtualSession& s) {
  s.injectDeviceLost(true);
}

INSTANTIATE_TEST_SUITE_P(Ways, NoMicrophoneTest,
                         ::testing::Values(MissingDevice{"NoMicrophone", noMicrophone},
                                           MissingDevice{"DeviceGone", deviceGone}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CountdownTest, ThirtyTicksOfOneSecondEndTheRecordingWithFiveFlashes) {
  chooseBob();
  press();
  RecordingHostScope recording;
  auto& host = recording.host;
  auto& dim = *screen().views().dimView;
  auto flashesSoFar = [&] {
    int n = 0;
    for (const auto& p : host->played) {
      if (p.view != &dim || p.animation.property != ui::Animation::Property::Background) continue;
      // White at once, back to the overlay's own colour in 0.9 s.
      EXPECT_EQ(p.animation.fromColor, ui::Color::white());
      EXPECT_EQ(p.animation.toColor, MainScreenViews::dimColor());
      EXPECT_EQ(p.animation.durationMs, 900);
      ++n;
    }
    return n;
  };
  for (int tick = 1; tick <= 29; ++tick) {
    env().loop().advance(milliseconds(1000));
    EXPECT_EQ(flashesSoFar(), std::max(0, tick - 24)) << "tick " << tick;
    EXPECT_EQ(dim.backgroundColor(), MainScreenViews::dimColor()) << "the view holds the end";
    EXPECT_EQ(screen().recordingSecsLeft(), 30 - tick);
    ASSERT_TRUE(screen().isRecording()) << "tick " << tick;
    env().loop().advance(milliseconds(0));
  }
  EXPECT_FALSE(hasEvent("record", "toolong"));
  env().loop().advance(milliseconds(1000));
  EXPECT_FALSE(screen().isRecording());
  EXPECT_EQ(screen().recordingSecsLeft(), -1);
  EXPECT_TRUE(hasEvent("record", "toolong"));
  const auto log = backend().callLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "sound quarnalert_reject"), log.end())
      << "the stop is heard";
  EXPECT_TRUE(dim.isHidden());
  EXPECT_EQ(dim.backgroundColor(), MainScreenViews::dimColor());
  finishTail();
  // The finger is still down; letting go afterwards brings the button back.
  EXPECT_DOUBLE_EQ(talkButton().scale(), 0.9);
  talkButton().touchUp(true);
  EXPECT_DOUBLE_EQ(talkButton().scale(), 1.0);
  env().loop().advance(milliseconds(1000));
  EXPECT_FALSE(screen().isRecording());
}

TEST_F(CountdownTest, SpeedTwoTicksEveryHalfSecondAndStopsAfterFifteen) {
  sp_tweak_t fast{};
  fast.enabled = 1;
  fast.speedFactor = 2;
  speex_set_tweak_params(&fast);
  chooseBob();
  press();
  env().loop().advance(milliseconds(14500));
  EXPECT_TRUE(screen().isRecording());
  EXPECT_EQ(screen().recordingSecsLeft(), 1);
  env().loop().advance(milliseconds(500));
  EXPECT_FALSE(screen().isRecording());
  EXPECT_TRUE(hasEvent("record", "toolong"));
  finishTail();
}

TEST_F(CountdownTest, StopBeforeTheStartStepSendsOnlyInterrupted) {
  chooseBob();
  talkButton().touchDown();
  screen().appWillResignActive();  // before the next turn runs the start
  env().loop().runPending();
  EXPECT_FALSE(screen().isRecording());
  EXPECT_TRUE(hasEvent("record", "interrupted"));
  EXPECT_EQ(started_, 0);
  EXPECT_FALSE(controller().isRecording());
}

TEST_F(CountdownTest, PressDuringTheReleaseTailContinuesTheRecording) {
  chooseBob();
  press();
  env().loop().advance(milliseconds(1000));
  talkButton().touchUp(true);
  env().loop().advance(milliseconds(200));
  ASSERT_FALSE(screen().isRecording());  // stopped; its tail waits for the next buffer
  talkButton().touchDown();
  env().loop().runPending();
  ASSERT_TRUE(screen().isRecording());
  // The stopped recording picks up again: one upload, still counting down from 30.
  env().loop().advance(milliseconds(2000));
  EXPECT_TRUE(screen().isRecording());
  EXPECT_EQ(screen().recordingSecsLeft(), 28);
  EXPECT_EQ(started_, 1);
  // A release and a quick new press: the stop the release scheduled is withdrawn, so the
  // new press is not cut off 0.2 s later.
  talkButton().touchUp(true);
  env().loop().advance(milliseconds(100));
  talkButton().touchDown();
  env().loop().runPending();
  env().loop().advance(milliseconds(1000));
  EXPECT_TRUE(screen().isRecording());
  talkButton().touchUp(true);
  env().loop().advance(milliseconds(200));
  EXPECT_FALSE(screen().isRecording());
  finishTail();
}

TEST_F(CountdownTest, JobCountKeepsTheRowAnimatedUntilTheLastUploadEnds) {
  chooseBob();
  Contact bob;
  bob.userID = "bob";
  bob.name = "Bob";
  auto* context = MainAppDelegate::shared().managedObjectContext();
  auto* c = MainAppDelegate::fetchConversationForContact(bob, Date::now(), *context, true, true);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  env().loop().runPending();
  auto& center = NotificationCenter::defaultCenter();
  center.post(std::string(kQuarnelJobStarted), bob);
  center.post(std::string(kQuarnelJobStarted), bob);
  EXPECT_EQ(screen().numJobsOutgoing(), 2);
  EXPECT_EQ(screen().submittingConversation(), c->objectID());
  EXPECT_FALSE(table().cell({0, 0}).animationImages.empty());
  center.post(std::string(kQuarnelJobSubmitted));
  EXPECT_EQ(screen().submittingConversation(), c->objectID());
  EXPECT_FALSE(table().cell({0, 0}).animationImages.empty());
  center.post(std::string(kQuarnelJobSubmitFailed));
  EXPECT_FALSE(screen().submittingConversation());
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
  // A finish without a start is reported and the count starts over at 0.
  const int errors = ReportErrorOperation::errorCount();
  center.post(std::string(kQuarnelJobSubmitted));
  EXPECT_EQ(screen().numJobsOutgoing(), 0);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

}  // namespace
}  // namespace qn::test
