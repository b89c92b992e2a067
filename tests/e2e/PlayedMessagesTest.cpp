// The headless receiver's cut of the speaker's output into one WAV file per played message.
#include "app/cli/PlayedMessages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "TestEnvironment.h"
#include "platform/audio/Wav.h"

namespace qn::cli {
namespace {

// A speaker the test plays into directly.
class Speaker : public platform::audio::VirtualAudioBackend {
 public:
  using VirtualAudioBackend::VirtualAudioBackend;
  void play(std::size_t samples, std::int16_t level) {
    std::vector<std::int16_t> pcm(samples, level);
    appendPlayed(pcm, kPlayedRate);
  }
};

void post(std::string_view name, std::optional<std::string> id) {
  Dictionary info;
  if (id) info["msgID"] = Value(*id);
  NotificationCenter::defaultCenter().post(std::string(name), {}, info);
}

class PlayedMessagesTest : public ::testing::Test {
 protected:
  test::TestEnvironment env;
  Speaker speaker{env.loop()};
  std::vector<PlayedMessages::Played> reported;
  PlayedMessages played{speaker, env.dir(),
                        [this](const PlayedMessages::Played& p) { reported.push_back(p); }};
};

TEST_F(PlayedMessagesTest, EachMessageGetsWhatPlayedBetweenItsStartAndItsEnd) {
  speaker.play(500, 1000);  // the tone before the message
  post("kQuarnelAudioStarted", "m1");
  speaker.play(1600, 2000);
  post("kQuarnelAudioFinished", std::nullopt);  // a playback that is not a message
  post("kQuarnelAudioFinished", "m1");
  speaker.play(300, 3000);  // nothing is playing

  post("kQuarnelAudioStarted", "m2");
  speaker.play(800, 4000);
  post("kQuarnelAudioCancelled", "m2");
  post("kQuarnelAudioFinished", "m2");  // too late: it was cancelled
  env.turnOnce();  // reported once the application has had its turn to save it as played

  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(played.written(), 1);
  EXPECT_EQ(reported[0].messageID, "m1");
  EXPECT_EQ(reported[0].file, env.dir() / "m1.wav");
  EXPECT_GT(reported[0].startedMs, 1'700'000'000'000);
  auto sound = platform::audio::wav::readFile(reported[0].file);
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->sampleRate, 16000);
  ASSERT_EQ(sound->samples.size(), 1600u);
  EXPECT_EQ(sound->samples.front(), 2000);
  EXPECT_FALSE(std::filesystem::exists(env.dir() / "m2.wav"));
}

// The speaker plays on its own thread: the first period of a message may be played between
// the start of its queue and the notice that it started. It is the message's; the tone
// before it is not.
TEST_F(PlayedMessagesTest, WhatTheQueuePlayedBeforeTheStartNoticeBelongsToTheMessage) {
  namespace audio = platform::audio;
  audio::OSStatus status = audio::kNoErr;
  auto queue = speaker.newOutputQueue(
      {}, [](audio::QueueBuffer&) {}, status);
  audio::QueueBuffer* buffer = nullptr;
  ASSERT_EQ(queue->allocateBuffer(audio::kQueueBufferBytes, buffer), audio::kNoErr);
  std::vector<std::int16_t> message(audio::kQueueBufferBytes / 2, 5000);
  std::memcpy(buffer->audioData, message.data(), audio::kQueueBufferBytes);
  buffer->byteSize = audio::kQueueBufferBytes;
  ASSERT_EQ(queue->enqueueBuffer(*buffer), audio::kNoErr);

  speaker.play(500, 1000);  // the tone before the message
  ASSERT_EQ(queue->start(), audio::kNoErr);
  speaker.advanceOutput(std::chrono::milliseconds(10));  // one device period
  post("kQuarnelAudioStarted", "m1");
  speaker.advanceOutput(std::chrono::milliseconds(200));
  post("kQuarnelAudioFinished", "m1");
  env.turnOnce();

  ASSERT_EQ(reported.size(), 1u);
  auto sound = platform::audio::wav::readFile(reported[0].file);
  ASSERT_TRUE(sound);
  ASSERT_EQ(sound->samples.size(), message.size());
  EXPECT_EQ(sound->samples, message);
  EXPECT_GT(reported[0].firstSampleUs, 0);
}

// A message kept neither as played nor as heard plays again in a later run: reported now,
// it would be reported twice. One kept as heard never plays again: its file and line stay.
TEST_F(PlayedMessagesTest, OnlyAMessageKeptAsPlayedOrAsHeardIsReportedAndKeepsItsFile) {
  const auto dir = env.dir() / "unsaved";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, bool>> lines;  // ID, saved later
  PlayedMessages someSaved(
      speaker, dir,
      [&](const PlayedMessages::Played& p) { lines.emplace_back(p.messageID, p.savedLater); },
      [](const std::string& id) {
        using Kept = PlayedMessages::Kept;
        return id == "m2" ? Kept::Lost : id == "m3" ? Kept::Heard : Kept::Played;
      });
  for (const char* id : {"m1", "m2", "m3"}) {
    post("kQuarnelAudioStarted", id);
    speaker.play(160, 1000);
    post("kQuarnelAudioFinished", id);
  }
  env.turnOnce();
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, bool>>{{"m1", false}, {"m3", true}}));
  EXPECT_EQ(someSaved.written(), 2);
  EXPECT_EQ(someSaved.notSaved(), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "m1.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir / "m2.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir / "m3.wav"));
}

TEST_F(PlayedMessagesTest, FileNamesFromTheServiceStayInTheFolderAndNeverCollide) {
  // ID, and the readable start of its file name; an ID that is not its own name gets a
  // digest after "~".
  const std::pair<std::string, const char*> rows[] = {
      {"m1", "m1.wav"},   {"A-9_z.1", "A-9_z.1.wav"},
      {"a_b", "a_b.wav"}, {"a/b", "a_b~"},
      {"a:b", "a_b~"},    {"../../etc/passwd", "message.._.._etc_passwd~"},
      {"/abs", "_abs~"},  {".hidden", "message.hidden~"},
      {"", "message~"},   {std::string(500, 'x'), "xxxxxxxx"},
  };
  std::set<std::string> names;
  for (const auto& [id, start] : rows) {
    const std::string name = PlayedMessages::fileNameFor(id);
    EXPECT_EQ(name.rfind(start, 0), 0u) << id << " -> " << name;
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789-_.~"),
              std::string::npos)
        << name;
    EXPECT_NE(name[0], '.') << name;
    EXPECT_LT(name.size(), 160u) << name;
    EXPECT_TRUE(names.insert(name).second) << id << " shares " << name;
  }
}

}  // namespace
}  // namespace qn::cli
