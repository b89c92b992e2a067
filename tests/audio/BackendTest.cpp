#include <gtest/gtest.h>

#include <thread>

#include "AudioTestSupport.h"
#include "Classes/AudioPlayer.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/FileAudioBackend.h"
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

}  // namespace
}  // namespace qn::test
