#include <gtest/gtest.h>

#include <random>

#include "AudioTestSupport.h"
#include "Classes/AudioPlayer.h"
#include "platform/Log.h"
#include "platform/audio/Wav.h"

namespace qn::test {
namespace {

using Bytes = AudioPlayer::Bytes;

class PlayerTest : public ::testing::Test, public AudioFixtureBase {
 protected:
  void SetUp() override {
    setLogSink([this](std::string_view line) { logLines.emplace_back(line); });
    player = std::make_unique<AudioPlayer>(backend);
    ASSERT_EQ(player->state(), AudioPlayer::kReady);
    observers.add("kQuarnelAudioFinished", [this](const Notification&) { ++finished; });
  }
  void TearDown() override {
    player.reset();
    setLogSink({});
  }

  static std::shared_ptr<const Bytes> streamOf(Bytes bytes) {
    return std::make_shared<const Bytes>(std::move(bytes));
  }
  // `frames` frames of a 440 Hz tone, with the end byte the sending side appends.
  static Bytes tone(int frames, bool endByte = true) {
    auto pcm = sine(440, frames * 320 / 16000.0, 6000);
    auto stream = encodeStream(pcm);
    if (endByte) stream.push_back(0);
    return stream;
  }
  static Notification finishedNote() { return Notification{"kQuarnelAudioFinished", {}, {}}; }
  // Plays until the finished notification, 120 ms at a time.
  void playOut() {
    for (int i = 0; i < 200 && finished == 0; ++i) {
      backend.advanceOutput(std::chrono::milliseconds(120));
      env.loop().runPending();
    }
  }
  bool logged(std::string_view text) const {
    return std::find(logLines.begin(), logLines.end(), text) != logLines.end();
  }

  std::unique_ptr<AudioPlayer> player;
  ObserverSet observers;
  int finished = 0;
  std::vector<std::string> logLines;
};

TEST_F(PlayerTest, PlaysAStreamAndPostsTheNotificationOnce) {
  ASSERT_TRUE(player->startPlayback(streamOf(tone(100)), finishedNote()));
  EXPECT_EQ(player->state(), AudioPlayer::kPlaying);
  EXPECT_TRUE(player->isPlaying());
  playOut();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(player->state(), AudioPlayer::kReady);
  EXPECT_FALSE(player->isPlaying());
  auto played = backend.playedPcm();
  EXPECT_EQ(played.size(), 100u * 320);
  EXPECT_NEAR(dominantHz(played), 440, 2);
  EXPECT_FALSE(logged("AudioPlayer: Truncated message"));
}

TEST_F(PlayerTest, OddStreams) {
  Bytes midZero = tone(10, false);
  midZero.push_back(0);
  Bytes second = tone(5);
  midZero.insert(midZero.end(), second.begin(), second.end());
  Bytes overlong = tone(10, false);
  overlong.push_back(100);
  overlong.insert(overlong.end(), 20, 7);
  struct Case {
    const char* name;
    Bytes stream;
    std::size_t framesPlayed;
    bool truncated;
  } cases[] = {
      {"a single zero byte", {0}, 0, false},
      // Used up while priming, on a buffer boundary: the stop must survive the start.
      {"exactly nine whole buffers", tone(54), 54, false},
      {"no end byte: the last frame becomes noise", tone(10, false), 10, true},
      {"a zero byte mid-stream is skipped", midZero, 15, false},
      {"a length past the end plays the noise frame", overlong, 11, true},
  };
  for (auto& c : cases) {
    backend.clearPlayed();
    logLines.clear();
    finished = 0;
    ASSERT_TRUE(player->startPlayback(streamOf(c.stream), finishedNote())) << c.name;
    playOut();
    EXPECT_EQ(finished, 1) << c.name;
    EXPECT_EQ(backend.playedPcm().size(), c.framesPlayed * 320) << c.name;
    EXPECT_EQ(logged("AudioPlayer: Truncated message"), c.truncated) << c.name;
    EXPECT_FALSE(player->isPlaying()) << c.name;
  }
}

TEST_F(PlayerTest, EmptyOrMissingStreamIsRefusedWithoutTouchingTheNotification) {
  player->setNotificationAfterPlayback(finishedNote());
  EXPECT_FALSE(player->startPlayback(nullptr, std::nullopt));
  EXPECT_FALSE(player->startPlayback(streamOf({}), std::nullopt));
  EXPECT_TRUE(player->notificationAfterPlayback().has_value());
}

TEST_F(PlayerTest, PauseRefusesNewPlaybacksAndCancelClearsIt) {
  ASSERT_TRUE(player->startPlayback(streamOf(tone(100)), finishedNote()));
  ASSERT_TRUE(player->pause());
  backend.advanceOutput(std::chrono::seconds(1));
  EXPECT_TRUE(backend.playedPcm().empty());
  EXPECT_TRUE(player->isPlayingOrPaused());
  EXPECT_FALSE(player->startPlayback(streamOf(tone(5)), std::nullopt));
  player->cancelPlayback();
  EXPECT_FALSE(player->isPlayingOrPaused());
  // A replay in the same turn as the cancel is not refused, and the cancelled playback's
  // late end does not end it.
  player->setNotificationAfterPlayback(std::nullopt);
  ASSERT_TRUE(player->startPlayback(streamOf(tone(20)), finishedNote()));
  env.loop().runPending();
  EXPECT_EQ(player->state(), AudioPlayer::kPlaying);
  playOut();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(backend.playedPcm().size(), 20u * 320);
}

TEST_F(PlayerTest, SampleRateRebuildsTheQueueOnlyWhenItChanges) {
  int queues = backend.outputQueuesCreated();
  player->setSampleRate(16000);
  EXPECT_EQ(backend.outputQueuesCreated(), queues);
  player->setSampleRate(8000);
  EXPECT_EQ(backend.outputQueuesCreated(), queues + 1);
  EXPECT_EQ(backend.lastOutputRate(), 8000);
  ASSERT_TRUE(player->startPlayback(streamOf(tone(50)), finishedNote()));
  playOut();
  // Played at half speed: twice as long and an octave lower once back at 16 kHz.
  auto played = backend.playedPcm();
  EXPECT_NEAR(static_cast<double>(played.size()), 50 * 320 * 2, 400);
  EXPECT_NEAR(dominantHz(played), 220, 2);
}

TEST_F(PlayerTest, ConvertsStreamsToWav) {
  auto dir = env.dir();
  struct Case {
    const char* name;
    Bytes stream;
    std::optional<std::string_view> type;
    int rate;
    std::size_t frames;
  } cases[] = {
      {"well formed", tone(10), "application/x-speex-f1-wb-16000", 16000, 10},
      {"labelled 8000", tone(10), "application/x-speex-f1-wb-8000", 8000, 10},
      {"no end byte: the last frame is decoded", tone(10, false), std::nullopt, 16000, 10},
      {"ends at a zero byte",
       [] {
         auto s = tone(4);
         auto t = tone(3);
         s.insert(s.end(), t.begin(), t.end());
         return s;
       }(),
       std::nullopt, 16000, 4},
      {"length past the end",
       [] {
         auto s = tone(4, false);
         s.push_back(90);
         s.push_back(1);
         return s;
       }(),
       std::nullopt, 16000, 4},
      {"empty", {}, std::nullopt, 16000, 0},
  };
  for (auto& c : cases) {
    auto wavBytes = AudioPlayer::convertAudioData(c.stream, c.type);
    ASSERT_TRUE(wavBytes) << c.name;
    auto file = dir / "check.wav";
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(wavBytes->data(), 1, wavBytes->size(), f);
    std::fclose(f);
    auto sound = platform::audio::wav::readFile(file);
    ASSERT_TRUE(sound) << c.name;
    EXPECT_EQ(sound->sampleRate, c.rate) << c.name;
    EXPECT_EQ(sound->samples.size(), c.frames * 320) << c.name;
  }
}

// Outside bytes: random streams neither crash the player nor the converter (the address
// sanitizer build checks the reads), and corrupt frames come out as sound or silence.
TEST_F(PlayerTest, RandomStreamsAreHandledSafely) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; ++round) {
    Bytes junk(1 + rng() % 600);
    for (auto& b : junk) b = static_cast<std::uint8_t>(rng());
    EXPECT_TRUE(AudioPlayer::convertAudioData(junk, std::nullopt));
    finished = 0;
    ASSERT_TRUE(player->startPlayback(streamOf(junk), finishedNote()));
    playOut();
    EXPECT_EQ(finished, 1);
  }
}

// One well-formed wideband frame whose high band makes a fixed-point decoder divide by zero
// (SIGFPE), with the end byte: the message must play and convert like any other.
TEST_F(PlayerTest, FrameThatDividesByZeroInFixedPointPlaysAndConverts) {
  const Bytes stream = {0x1a, 0x05, 0x54, 0x89, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                        0xff, 0xff, 0x50, 0x00, 0x1b, 0x36, 0x6c, 0xd9, 0xb0, 0x20,
                        0x9b, 0x37, 0x14, 0x9b, 0xf0, 0x26, 0x0e, 0x00};
  ASSERT_TRUE(player->startPlayback(streamOf(stream), finishedNote()));
  playOut();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(backend.playedPcm().size(), 320u);
  auto wav = AudioPlayer::convertAudioData(stream, "application/x-speex-f1-wb-16000");
  ASSERT_TRUE(wav);
  EXPECT_EQ(wav->size(), 44u + 320 * 2);
}

}  // namespace
}  // namespace qn::test
