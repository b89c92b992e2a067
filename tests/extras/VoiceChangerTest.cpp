// The voice changer: the tweak block each setting gives, the labels, and a test recording
// through the screen's Test button that is played back (never sent) at the changed pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/VoiceChangerSettings.h"
#include "Extras/VoiceChangerController.h"
#include "Operations/FetchMessageOperation.h"
#include "SendFixture.h"
#include "platform/NotificationCenter.h"

namespace qn {
namespace {

// Writes the three defaults that setSpeexParams and the screen read; `on` defaults to true.
void store(int mode, double pitch, bool on = true) {
  auto& d = UserDefaults::standard();
  d.setBool(kVoiceChangerOnKey, on);
  d.setInteger(kVoiceChangerModeKey, mode);
  d.setDouble(kVoiceChangerPitchKey, pitch);
}

sp_tweak_t applied() {
  sp_tweak_t t{};
  speex_get_tweak_params(&t);
  return t;
}

class VoiceChangerSettingsTest : public ::testing::Test {
 protected:
  // The tweak block is set and read through free functions, so it is reset to all zeros here to
  // keep one test's settings out of the next.
  void TearDown() override {
    sp_tweak_t off{};
    speex_set_tweak_params(&off);
  }
  test::TestEnvironment env;
};

TEST_F(VoiceChangerSettingsTest, EachModeSetsTheTweakBlockAndLabel) {
  struct Case {
    const char* name;
    int mode;
    double pitch;
    float semitoneShift, monotone;
    int scaleTuning;
    float speedFactor;
    const char* label;
  };
  // Pitch is in octaves and becomes half-steps by times 12, with the shift stored negated: 0.25
  // gives 3, stored as -3 and labelled "+3". In speed mode the factor is 2 to the minus pitch: 0.5
  // gives about 0.707, labelled "+41%"; 3 is held to 1, giving 0.5.
  const Case cases[] = {
      {"shift up 3", 0, 0.25, -3, 0, 0, 0, "+3"},
      {"shift down an octave", 0, -1, 12, 0, 0, 0, "-12"},
      {"single note A", 1, 0, 0, 1, 0, 0, "A "},
      {"single note C", 1, 0.25, -3, 1, 0, 0, "C "},
      {"scale from C", 2, 0.25, -3, 0, 1, 0, "C "},
      {"speed unchanged", 3, 0, 0, 0, 0, 1, "+0%"},
      {"speed up", 3, 0.5, 0, 0, 0, static_cast<float>(std::pow(2.0, -0.5)), "+41%"},
      {"speed doubled", 3, 1, 0, 0, 0, 0.5f, "+100%"},
      {"damaged pitch counts as 0", 0, std::nan(""), 0, 0, 0, 0, "+0"},
      {"pitch out of range is held to it", 3, 3, 0, 0, 0, 0.5f, "+100%"},
  };
  for (const Case& c : cases) {
    // A non-zero appliedShift set beforehand shows that setSpeexParams leaves that field alone.
    sp_tweak_t before{.appliedShift = 2.5f};
    speex_set_tweak_params(&before);
    store(c.mode, c.pitch);
    setSpeexParams();
    const sp_tweak_t t = applied();
    EXPECT_EQ(t.enabled, 1) << c.name;
    EXPECT_EQ(t.semitoneShift, c.semitoneShift) << c.name;
    EXPECT_EQ(t.monotone, c.monotone) << c.name;
    EXPECT_EQ(t.scaleTuning, c.scaleTuning) << c.name;
    EXPECT_FLOAT_EQ(t.speedFactor, c.speedFactor) << c.name;
    EXPECT_EQ(t.appliedShift, 2.5f) << c.name << ": the encoder's own value stays";
    EXPECT_EQ(voiceChangerNoteText(t), c.label) << c.name;
  }
  store(0, 0.5, false);
  setSpeexParams();
  EXPECT_EQ(applied().enabled, 0);
}

// A voice-like tone: a fundamental and its harmonics, falling 6 dB per octave, with the
// phase carried from buffer to buffer at whatever rate the capture queue runs.
platform::audio::InputSource voice(double f0) {
  // The phase lives in a shared pointer, so copies of the returned callback keep advancing the
  // same wave across buffers.
  auto phase = std::make_shared<double>(0);
  return [phase, f0](std::span<std::int16_t> out, int rate) {
    for (auto& s : out) {
      double v = 0;
      // Harmonics stop below 3500 Hz: at 150 Hz that is h = 1 to 23, since 24 times 150 is 3600;
      // the 1/h amplitude gives the 6 dB per octave fall.
      for (int h = 1; h * f0 < 3500; ++h) v += std::sin(*phase * h) / h;
      // At 150 Hz the 23 amplitudes sum to about 3.73, so the peak is near 18,650 and stays within
      // int16.
      s = static_cast<std::int16_t>(v * 5000);
      *phase = std::fmod(*phase + 2 * std::numbers::pi * f0 / rate, 2 * std::numbers::pi);
    }
  };
}

// The period by autocorrelation over the middle half, as a frequency (16 kHz samples,
// 60 to 500 Hz). The first lag whose correlation comes within 10 % of the best avoids
// settling on a multiple of the period.
double pitchHz(std::span<const std::int16_t> pcm) {
  // The correlation reads up to index from + n + lag, so the input needs more than a quarter of
  // its length beyond the longest lag of 266 samples.
  const auto from = pcm.size() / 4, n = pcm.size() / 2;
  auto corr = [&](std::size_t lag) {
    double sum = 0, e0 = 0, e1 = 0;
    for (std::size_t i = from; i < from + n; ++i) {
      sum += double(pcm[i]) * pcm[i + lag];
      e0 += double(pcm[i]) * pcm[i];
      e1 += double(pcm[i + lag]) * pcm[i + lag];
    }
    // Normalised by both energies; the 1e-9 keeps a silent span from dividing by zero.
    return sum / std::sqrt(e0 * e1 + 1e-9);
  };
  // 267 slots cover lags up to 266 samples, which is about 60 Hz at 16 kHz.
  std::vector<double> c(16000 / 60 + 1, 0);
  double best = 0;
  // Starts at lag 32, which is 500 Hz; shorter lags stay 0 and are never chosen.
  for (std::size_t lag = 16000 / 500; lag < c.size(); ++lag)
    best = std::max(best, c[lag] = corr(lag));
  // Takes the first local peak within 90 % of the best: a 150 Hz tone peaks near lag 107, read as
  // about 149.5 Hz. Returns 0 if no lag qualifies.
  for (std::size_t lag = 16000 / 500 + 1; lag + 1 < c.size(); ++lag)
    if (c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1]) return 16000.0 / lag;
  return 0;
}

class VoiceChangerTestRecording : public test::SendFixture {
 protected:
  std::shared_ptr<VoiceChangerController> open() {
    auto screen = std::make_shared<VoiceChangerController>([this] { return &controller(); });
    screen->view();
    screen->viewWillAppear(false);
    return screen;
  }
  // Holds Test for `buffers` capture buffers, releases, and waits for the playback to end.
  std::vector<std::int16_t> testRecording(VoiceChangerController& screen, int buffers) {
    // Counts what was already played, so only this recording's playback is returned.
    const auto playedBefore = backend().playedPcm().size();
    screen.testButton().touchDown();
    EXPECT_TRUE(screen.isRecording());
    EXPECT_FALSE(screen.dimView().isHidden());
    capture(buffers);
    screen.testButton().touchUp(true);
    EXPECT_FALSE(screen.testButton().isEnabled());
    // The release lets 0.3 s more through; the next buffer ends the tail.
    env().runUntil([] { return false; },
                   VoiceChangerController::kStopDelay + std::chrono::milliseconds(50));
    capture(1);
    // The speaker plays in steps until the playback has ended.
    for (int step = 0; step < 400 && !screen.testButton().isEnabled(); ++step) {
      backend().advanceOutput(std::chrono::milliseconds(100));
      env().runUntil([] { return false; }, std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(screen.testButton().isEnabled());
    EXPECT_TRUE(screen.dimView().isHidden());
    auto all = backend().playedPcm();
    return {all.begin() + static_cast<std::ptrdiff_t>(playedBefore), all.end()};
  }
};

TEST_F(VoiceChangerTestRecording, EachPresetPlaysBackAtTheChangedPitchAndSendsNothing) {
  struct Case {
    const char* name;
    int mode;
    double pitch;
    double voiceHz, expectedHz;
  };
  // About 1.0595, so three half-steps up from 150 Hz is about 178.4 Hz.
  const double semitone = std::pow(2.0, 1.0 / 12);
  const Case cases[] = {
      {"shift up 3 half-steps", 0, 0.25, 150, 150 * std::pow(semitone, 3)},
      {"shift up 5 half-steps", 0, 5.0 / 12, 150, 150 * std::pow(semitone, 5)},
      {"shift down 4 half-steps", 0, -4.0 / 12, 150, 150 * std::pow(semitone, -4)},
      {"single note A", 1, 0, 150, 110},
      {"single note C", 1, 0.25, 150, 130.81},
      {"major scale of A: 155 Hz to D", 2, 0, 155, 146.83},
      {"speed up by half", 3, std::log2(1.5), 150, 150 * 1.5},
      {"slowed to two thirds", 3, -std::log2(1.5), 150, 100},
  };
  for (const Case& c : cases) {
    // The switch is stored off, yet the test below expects it on after a test recording.
    store(c.mode, c.pitch, false);
    backend().setInputSource(voice(c.voiceHz));
    auto screen = open();
    const auto played = testRecording(*screen, 12);
    EXPECT_TRUE(screen->activateSwitch().isOn()) << "a test always uses the voice changer";
    // More than one second at 16 kHz, enough for pitchHz's window and longest lag.
    ASSERT_GT(played.size(), 16000u) << c.name;
    // 1.5 %: a quarter of a half-step.
    EXPECT_NEAR(pitchHz(played), c.expectedHz, c.expectedHz * 0.015) << c.name;
  }
  // Checked once, after every case has recorded and played back.
  EXPECT_TRUE(uploads().empty()) << "a test recording is never sent";
}

TEST_F(VoiceChangerTestRecording, TheButtonComesBackOnAnyFinishedAudio) {
  auto screen = open();
  screen->testButton().setEnabled(false);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioFinished));
  EXPECT_TRUE(screen->testButton().isEnabled());
}

TEST_F(VoiceChangerTestRecording, TestIsRefusedWhileAMessageIsRecorded) {
  // A message recording is started before the screen opens; after it is stopped, one more captured
  // buffer is delivered.
  ASSERT_TRUE(controller().startRecordingWithLocation(std::nullopt));
  auto screen = open();
  screen->testButton().touchDown();
  EXPECT_FALSE(screen->isRecording());
  EXPECT_TRUE(screen->dimView().isHidden());
  screen->testButton().touchUp(true);
  EXPECT_TRUE(controller().isRecording()) << "the message recording goes on";
  ASSERT_TRUE(controller().stopRecording());
  capture(1);
}

}  // namespace
}  // namespace qn
