/*
 * Tests AudioSession over the virtual backend. The cases cover which engines it hands out while
 * active, its fall back to playback when there is no microphone or activation keeps failing, and
 * how UserDefaults settings become session overrides. Interruptions, route changes, permission
 * answers and a microphone's arrival are injected and take effect once the main loop runs. Checks
 * read the backend's call log, the virtual session's state, posted notifications and alerts.
 */
#include <gtest/gtest.h>

#include "AudioTestSupport.h"
#include "Classes/AudioSession.h"
#include "Classes/NotificationNames.h"
#include "platform/Application.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using platform::audio::RecordPermission;

class SessionTest : public ::testing::Test, public AudioFixtureBase {
 protected:
  // Counts log lines equal to line as a whole.
  int count(std::string_view line) const {
    auto log = backend.callLog();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }
  // Searching from the end gives the latest setting of that override, such as "override
  // MixWithOthers 1"; empty when it was never set.
  std::string lastOverride(std::string_view name) const {
    auto log = backend.callLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->starts_with("override " + std::string(name))) return *it;
    }
    return "";
  }
};

TEST_F(SessionTest, HandsOutTheEnginesOnlyWhileActive) {
  AudioSession session(backend);
  EXPECT_EQ(session.audioRecorder(), nullptr);
  EXPECT_EQ(session.audioPlayer(), nullptr);
  ASSERT_TRUE(session.wakeup());
  ASSERT_NE(session.audioRecorder(), nullptr);
  EXPECT_EQ(session.audioRecorder()->state(), AudioManager::kRunning);
  EXPECT_NE(session.audioPlayer(), nullptr);
  // With a microphone the category is PlayAndRecord; without one, MediaPlayback.
  EXPECT_EQ(backend.virtualSession().category(), platform::audio::Category::PlayAndRecord);
  session.standby();
  EXPECT_EQ(session.audioRecorder(), nullptr);
  EXPECT_FALSE(backend.virtualSession().isActive());
}

TEST_F(SessionTest, NoMicrophoneMeansPlaybackOnly) {
  backend.script().inputAvailable = false;
  AudioSession session(backend);
  EXPECT_TRUE(session.wakeup());
  EXPECT_EQ(session.audioRecorder(), nullptr);
  EXPECT_NE(session.audioPlayer(), nullptr);
  EXPECT_EQ(backend.virtualSession().category(), platform::audio::Category::MediaPlayback);
}

TEST_F(SessionTest, ActivationIsRetriedOnTimersThenFallsBackToPlayback) {
  backend.script().failActivations = 3;
  AudioSession session(backend);
  EXPECT_TRUE(session.wakeup());  // returns at once; the main loop is never put to sleep
  EXPECT_EQ(session.audioRecorder(), nullptr);
  env.loop().advance(std::chrono::seconds(1));
  env.loop().advance(std::chrono::seconds(1));
  // Three failures: one at wakeup, then one on each of the two one-second timers, after which the
  // session falls back to playback.
  EXPECT_EQ(count("activate failed"), 3);
  EXPECT_EQ(backend.virtualSession().category(), platform::audio::Category::MediaPlayback);
  EXPECT_FALSE(session.inputAvailable());
  EXPECT_EQ(session.audioRecorder(), nullptr);
  EXPECT_NE(session.audioPlayer(), nullptr);
}

TEST_F(SessionTest, ASecondActivationAttemptWakesTheRecorder) {
  backend.script().failActivations = 1;
  AudioSession session(backend);
  EXPECT_TRUE(session.wakeup());
  // One failure: the retry a second later succeeds and brings up the recorder.
  env.loop().advance(std::chrono::seconds(1));
  ASSERT_NE(session.audioRecorder(), nullptr);
  EXPECT_EQ(session.audioRecorder()->state(), AudioManager::kRunning);
}

TEST_F(SessionTest, BackgroundMusicSetting) {
  struct Case {
    const char* name;
    std::optional<bool> pause;
    const char* mix;
  } cases[] = {
      {"absent: others are interrupted", std::nullopt, "override MixWithOthers 0"},
      {"NO: others keep playing, ducked", false, "override MixWithOthers 1"},
      {"YES: others are interrupted", true, "override MixWithOthers 0"},
  };
  for (const auto& c : cases) {
    // removeObjectForKey gives the absent case, which behaves as YES.
    if (c.pause)
      UserDefaults::standard().setBool("pause_bkgnd_music", *c.pause);
    else
      UserDefaults::standard().removeObjectForKey("pause_bkgnd_music");
    AudioSession session(backend);
    session.wakeup();
    EXPECT_EQ(lastOverride("MixWithOthers"), c.mix) << c.name;
    // Ducking follows mixing: the last digit of both overrides must agree.
    EXPECT_EQ(lastOverride("DuckOthers").back(), std::string(c.mix).back()) << c.name;
  }
}

TEST_F(SessionTest, SpeakerOverrideReportsARefusedSpeaker) {
  AudioSession session(backend);
  EXPECT_TRUE(session.setSpeakerOverride(true));  // inactive: only remembered
  ASSERT_TRUE(session.wakeup());
  EXPECT_EQ(lastOverride("RouteToSpeaker"), "override RouteToSpeaker 1");
  backend.script().failOverride = platform::audio::kErrNotAllowed;
  // Once active, a refused override makes setSpeakerOverride report false.
  EXPECT_FALSE(session.setSpeakerOverride(false));
}

TEST_F(SessionTest, InterruptionsNestAndAnUnmatchedEndIsHarmless) {
  AudioSession session(backend);
  session.wakeup();
  int resign = 0, active = 0;
  ObserverSet observers;
  observers.add(std::string(kApplicationWillResignActiveNotification),
                [&](const Notification&) { ++resign; });
  observers.add(std::string(kApplicationDidBecomeActiveNotification),
                [&](const Notification&) { ++active; });
  auto& s = backend.virtualSession();
  s.injectInterruption(false);  // an end with no begin
  env.loop().runPending();
  EXPECT_FALSE(AudioSession::isInterrupted());
  s.injectInterruption(true);
  s.injectInterruption(true);
  s.injectInterruption(false);
  env.loop().runPending();
  // Two begins and one end leave it interrupted: interruptions nest.
  EXPECT_TRUE(AudioSession::isInterrupted());
  s.injectInterruption(false);
  env.loop().runPending();
  EXPECT_FALSE(AudioSession::isInterrupted());
  // resign counts the two begins; active counts all three ends, the unmatched one included.
  EXPECT_EQ(resign, 2);
  EXPECT_EQ(active, 3);
}

TEST_F(SessionTest, RoutesAreWatchedOnlyWhenBluetoothIsAllowed) {
  int routeNotes = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelAudioRouteChanged), [&](const Notification&) { ++routeNotes; });
  {
    AudioSession session(backend);
    session.wakeup();
    backend.virtualSession().injectRouteChange("HeadsetBT");
    env.loop().runPending();
    // Without bluetooth_allowed the route change is ignored: no flag and no note.
    EXPECT_FALSE(AudioSession::wasBluetoothRouteEnabled());
    EXPECT_EQ(routeNotes, 0);
  }
  UserDefaults::standard().setBool("bluetooth_allowed", true);
  AudioSession session(backend);
  session.wakeup();
  EXPECT_EQ(lastOverride("BluetoothInput"), "override BluetoothInput 1");
  backend.virtualSession().injectRouteChange("HeadsetBT");
  env.loop().runPending();
  EXPECT_TRUE(AudioSession::wasBluetoothRouteEnabled());
  backend.virtualSession().injectRouteChange("Speaker");  // the headset was removed
  env.loop().runPending();
  EXPECT_TRUE(AudioSession::wasBluetoothRouteEnabled()) << "kept until the next standby";
  // Both route changes posted a note.
  EXPECT_EQ(routeNotes, 2);
  session.standby();
  EXPECT_FALSE(AudioSession::wasBluetoothRouteEnabled());
}

TEST_F(SessionTest, MicrophonePermission) {
  AudioSession session(backend);
  EXPECT_TRUE(session.checkMicPermission());

  backend.script().permission = RecordPermission::Undetermined;
  EXPECT_FALSE(session.checkMicPermission());  // not while the prompt is open
  backend.virtualSession().answerRecordPermission(false);
  env.loop().runPending();
  // Refusing the prompt shows one alert once the main loop runs.
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_NE(env.alerts().history()[0].message.find("permission to use the microphone"),
            std::string::npos);

  EXPECT_FALSE(session.checkMicPermission());  // refused before: the alert again at once
  env.loop().runPending();
  EXPECT_EQ(env.alerts().history().size(), 2u);
}

TEST_F(SessionTest, MicrophoneArrivalWakesTheRecorder) {
  backend.script().inputAvailable = false;
  AudioSession session(backend);
  session.wakeup();
  ASSERT_EQ(session.audioRecorder(), nullptr);
  backend.virtualSession().injectInputAvailable(true);
  env.loop().runPending();
  env.loop().runPending();
  ASSERT_NE(session.audioRecorder(), nullptr);
  EXPECT_EQ(session.audioRecorder()->state(), AudioManager::kRunning);
}

}  // namespace
}  // namespace qn::test
