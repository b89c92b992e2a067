#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "AudioTestSupport.h"
#include "Classes/AudioPlayer.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/audio/Wav.h"

namespace qn::test {
namespace {

namespace audio = platform::audio;

// The capture thread posts nothing to the main loop: look at `done` every millisecond.
bool pollUntil(TestEnvironment& env, const std::function<bool()>& done) {
  for (int i = 0; i < 10000 && !done(); ++i) {
    env.loop().runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(AudioBackendRegistryTest, PicksBackendsByName) {
  TestEnvironment env;
  std::string error;
  EXPECT_EQ(audio::makeAudioBackend({.backend = "nonesuch"}, env.loop(), error), nullptr);
  EXPECT_EQ(error, "unknown audio backend \"nonesuch\"");
  EXPECT_NE(audio::makeAudioBackend({.backend = "virtual"}, env.loop(), error), nullptr);
  error.clear();
  EXPECT_EQ(audio::makeAudioBackend({.backend = "file", .inputWav = env.dir() / "missing.wav"},
                                    env.loop(), error),
            nullptr);
  EXPECT_NE(error.find("missing.wav"), std::string::npos);
  // Real devices: a machine without a sound card gets a clear error, never a crash.
  error.clear();
  auto real = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  EXPECT_TRUE(real || !error.empty());
}

TEST(AudioBackendRegistryTest, ABackendThatCannotStartFallsBackToSilenceWithANotice) {
  TestEnvironment env;
  std::string notice;
  // A sound card that cannot be opened stands in for PortAudio finding no device.
  auto backend = audio::makeAudioBackendOrSilence(
      {.backend = "file", .inputWav = env.dir() / "missing.wav"}, env.loop(), notice);
  EXPECT_TRUE(dynamic_cast<audio::NullAudioBackend*>(backend.get()));
  EXPECT_NE(notice.find("missing.wav"), std::string::npos) << notice;
  EXPECT_EQ(notice.find('\n'), std::string::npos) << "one line";

  notice.clear();
  EXPECT_TRUE(dynamic_cast<audio::NullAudioBackend*>(
      audio::makeAudioBackendOrSilence({.backend = "null"}, env.loop(), notice).get()));
  EXPECT_TRUE(notice.empty());
  EXPECT_EQ(audio::makeAudioBackendOrSilence({.backend = "nonesuch"}, env.loop(), notice), nullptr);
  auto real = audio::makeAudioBackendOrSilence({.backend = "portaudio"}, env.loop(), notice);
  EXPECT_TRUE(real) << "with or without a sound card, the desktop has audio";
}

// Without a sound card the desktop records silence and plays into nothing, on the real
// clock and with nobody driving it: a recording streams, a playback ends.
TEST(NullAudioBackendTest, RecordsSilenceAndPlaysOutInRealTime) {
  TestEnvironment env;
  audio::NullAudioBackend backend(env.loop());
  backend.virtualSession().setCategory(audio::Category::PlayAndRecord);
  AudioManager recorder(backend);
  auto delegate = std::make_shared<RecordingDelegate>();
  ASSERT_TRUE(recorder.startRecording());
  recorder.setAudioManagerDelegate(delegate);
  // Three capture buffers of 120 ms come on their own.
  ASSERT_TRUE(pollUntil(env, [&] { return delegate->recorded >= 3; }));
  recorder.stopRecording();
  ASSERT_TRUE(pollUntil(env, [&] { return delegate->finished == 1; }));
  EXPECT_GE(recordLengths(delegate->finalStream).size(), 15u);

  auto stream = encodeStream(sine(440, 0.5, 6000));
  stream.push_back(0);
  AudioPlayer player(backend);
  bool done = false;
  ObserverSet observers;
  observers.add("done", [&](const Notification&) { done = true; });
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(player.startPlayback(std::make_shared<const AudioPlayer::Bytes>(stream),
                                   Notification{"done", {}, {}}));
  ASSERT_TRUE(env.runUntil([&] { return done; }));
  // Played at the speaker's pace, never faster: half a second of audio takes at least that,
  // less the 10 ms the speaker takes at a time (its first take may come right after the start).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(490));
  EXPECT_TRUE(backend.playedPcm().empty()) << "a speaker that runs for hours keeps nothing";
}

// The headless front end's path: a WAV file is the microphone, the played audio a WAV file.
TEST(FileAudioBackendTest, RecordsFromAFileAndPlaysIntoAFile) {
  TestEnvironment env;
  auto in = env.dir() / "in.wav", out = env.dir() / "out.wav";
  auto tone = sine(440, 1.0, 6000, 22050);
  ASSERT_TRUE(audio::wav::writeFile(in, tone, 22050));
  std::vector<std::uint8_t> stream;
  {
    audio::FileAudioBackend backend(env.loop(), {in, out, /*paced=*/false});
    backend.virtualSession().setCategory(audio::Category::PlayAndRecord);
    AudioManager recorder(backend);
    auto delegate = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(recorder.startRecording());
    recorder.setAudioManagerDelegate(delegate);
    backend.restartInput();
    ASSERT_TRUE(pollUntil(env, [&] { return backend.inputFinished(); }));
    recorder.stopRecording();
    ASSERT_TRUE(pollUntil(env, [&] { return delegate->finished == 1; }));
    stream = delegate->finalStream;
    // The whole second of input (then silence until the stop was seen: the fast driver
    // does not wait for the main thread).
    EXPECT_GE(recordLengths(stream).size(), 50u);

    AudioPlayer player(backend);
    stream.push_back(0);
    bool done = false;
    ObserverSet observers;
    observers.add("done", [&](const Notification&) { done = true; });
    ASSERT_TRUE(player.startPlayback(std::make_shared<const AudioPlayer::Bytes>(stream),
                                     Notification{"done", {}, {}}));
    ASSERT_TRUE(env.runUntil([&] { return done; }));
  }
  auto played = audio::wav::readFile(out);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->sampleRate, 16000);
  EXPECT_GE(played->samples.size(), 16000u);
  EXPECT_NEAR(dominantHz(played->samples), 440, 2);
}

// A file at a rate no microphone has, that would stand for hours of speech or need a
// resampling filter of millions of taps, is refused with its rate.
TEST(FileAudioBackendTest, AFileAtARateNoMicrophoneHasIsRefusedNamingTheRate) {
  TestEnvironment env;
  struct Row {
    const char* name;
    int rate;
    const char* says;
  };
  const Row rows[] = {
      {"one hertz", 1, "its sample rate of 1 Hz is below the 8000 Hz that speech needs"},
      {"just below the telephone's", 7999, "7999 Hz is below the 8000 Hz"},
      {"two gigahertz", 2'000'000'000, "2000000000 Hz is above the highest taken, 384000 Hz"},
  };
  const auto in = env.dir() / "in.wav";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(audio::wav::writeFile(in, std::vector<std::int16_t>(100, 1000), r.rate));
    try {
      audio::FileAudioBackend backend(env.loop(), {in, {}, /*paced=*/false});
      ADD_FAILURE() << "taken as the microphone";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qn::test
