// The PortAudio queues and short sounds on a real device: ALSA's null device, a sound card
// that hears silence and plays into nothing, so that the queues' own threads run as they do on
// a desktop. It takes only 48 kHz, as a sound server or a card fixed at its rate does, and
// what is played on it can be written to a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PortAudioTestDevice.h"
#include "platform/Log.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/PortAudioLibrary.h"
#include "platform/audio/PortAudioOutputQueue.h"
#include "platform/audio/Wav.h"
#include "support/TestEnvironment.h"

namespace qn::test {
namespace {

namespace audio = platform::audio;

// Quitting must not wait for sound that never comes: a queue ends whether or not its capture
// thread has anything to do.
TEST(PortAudioInputQueueTest, EndsWhileItsCaptureThreadWaits) {
  TestEnvironment env;
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  backend->session().setCategory(audio::Category::PlayAndRecord);
  for (bool started : {false, true}) {
    audio::OSStatus status = 0;
    std::atomic<int> buffers{0};
    auto queue = backend->newInputQueue(
        {}, [&](audio::QueueBuffer&, audio::HostTime) { ++buffers; }, status);
    ASSERT_TRUE(queue) << status;
    if (started) {
      ASSERT_EQ(queue->start(), audio::kNoErr);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      queue->stopImmediately();
    }
    // Ending joins the capture thread; a thread nobody wakes would hold it for ever.
    auto ended = std::async(std::launch::async, [q = std::move(queue)]() mutable { q.reset(); });
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "the input queue did not end (started: " << started << ")";
      std::_Exit(1);
    }
  }
}

// How long the device may take to answer here: a sanitizer's build on a loaded machine can
// take longer than the app's own wait just to start the library (over 30 s seen under
// ThreadSanitizer beside other test runs), and a call given up on marks the device lost.
// Only the test of a device that does not answer waits as the app does.
constexpr auto kSlowMachineCallLimit = std::chrono::milliseconds(std::chrono::minutes(2));

std::vector<std::int16_t> readSamples(const std::filesystem::path& file) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(file, ec);
  if (ec) return {};  // not opened yet
  std::vector<std::int16_t> samples(bytes / 2);
  std::ifstream(file, std::ios::binary)
      .read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
  return samples;
}

// Where a sound is in what was played: its first and last loud sample.
struct LoudSpan {
  std::size_t first = 0, last = 0;
  std::size_t length() const { return last - first + 1; }
};
std::optional<LoudSpan> loudSpan(const std::vector<std::int16_t>& samples) {
  auto loud = [](std::int16_t v) { return std::abs(v) > 1000; };
  auto first = std::find_if(samples.begin(), samples.end(), loud);
  if (first == samples.end()) return std::nullopt;
  auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
  return LoudSpan{static_cast<std::size_t>(first - samples.begin()),
                  static_cast<std::size_t>(samples.rend() - last - 1)};
}

class PortAudioShortSounds : public ::testing::Test {
 protected:
  PortAudioShortSounds() {
    setLogSink([this](std::string_view line) {
      std::lock_guard lock(logMutex);
      logged.emplace_back(line);
    });
  }
  ~PortAudioShortSounds() override {
    setLogSink({});
    ::unsetenv(kPlayedFileVariable);
    ::unsetenv(kSinkVariable);
  }
  // The alert tones are made at 8 kHz: a quarter second of 1 kHz at that rate.
  std::filesystem::path toneFile() {
    std::vector<std::int16_t> tone(2000);
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    const auto file = env.dir() / "tone.wav";
    EXPECT_TRUE(audio::wav::writeFile(file, tone, 8000));
    return file;
  }
  std::unique_ptr<audio::AudioBackend> portAudio() {
    std::string error;
    auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
    EXPECT_TRUE(backend) << error;
    return backend;
  }
  // Plays the tone as an alert, `times` times in a row.
  void playTone(audio::AudioBackend& backend, int times = 1) {
    audio::SystemSoundID id = 0;
    ASSERT_EQ(backend.sounds().create(toneFile(), id), audio::kNoErr);
    for (int i = 0; i < times; ++i) backend.sounds().play(id);
  }
  // What the device has played once the tone is over and silence follows it.
  std::vector<std::int16_t> playedAfterTheTone(const std::filesystem::path& played) {
    std::vector<std::int16_t> samples;
    const bool over = env.runUntil(
        [&] {
          samples = readSamples(played);
          auto span = loudSpan(samples);
          return span && samples.size() > span->last + 4800;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(over) << "the tone was not played whole: " << samples.size() << " samples";
    return samples;
  }

  // What our code logged: the sound libraries' own lines (probes of cards this machine
  // lacks, say) go to the log too.
  std::vector<std::string> oursLogged() {
    std::lock_guard lock(logMutex);
    std::vector<std::string> ours;
    for (const auto& line : logged)
      if (!line.starts_with("ALSA: ") && !line.starts_with("JACK: ") &&
          !line.starts_with("PortAudio: "))
        ours.push_back(line);
    return ours;
  }

  TestEnvironment env;
  std::mutex logMutex;
  std::vector<std::string> logged;
};

TEST_F(PortAudioShortSounds, AToneAtARateTheDeviceDoesNotTakeIsResampledToItsRate) {
  const auto played = env.dir() / "played.raw";
  ::setenv(kPlayedFileVariable, played.c_str(), 1);
  auto backend = portAudio();
  ASSERT_TRUE(backend);
  playTone(*backend);
  const auto span = loudSpan(playedAfterTheTone(played));
  ASSERT_TRUE(span) << "the tone was played as silence";
  // A quarter second at 48 kHz, less the tone's first and last quiet samples.
  EXPECT_GE(span->length(), 11'800u);
  EXPECT_LE(span->length(), 12'000u);
  const auto ours = oursLogged();
  EXPECT_TRUE(ours.empty()) << ours.front();
}

// The tones of a burst of messages play on the one stream, with no thread started for each,
// and the device is let go once they are over.
TEST_F(PortAudioShortSounds, TonesInABurstShareOneStream) {
  const auto played = env.dir() / "played.raw";
  ::setenv(kPlayedFileVariable, played.c_str(), 1);
  auto backend = portAudio();
  ASSERT_TRUE(backend);
  const std::size_t before = threadCount();
  playTone(*backend, 20);
  EXPECT_LE(threadCount(), before + 2) << "a thread for each tone";
  ASSERT_TRUE(loudSpan(playedAfterTheTone(played)));
  EXPECT_TRUE(env.runUntil([&] { return threadCount() <= before; }))
      << "the stream still runs: " << threadCount() << " threads, " << before << " before";
}

TEST_F(PortAudioShortSounds, ASpeakerThatCannotBeOpenedIsLoggedOnce) {
  // The device went away after the sound library had found it.
  auto backend = portAudio();
  ASSERT_TRUE(backend);
  ::setenv(kSinkVariable, "ombrel-no-such-device", 1);
  playTone(*backend, 3);
  const auto ours = oursLogged();
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_TRUE(ours[0].starts_with("Short sound not played: cannot open the speaker")) << ours[0];
  // The sound library's own reasons are in the log as well, not on standard error.
  std::lock_guard lock(logMutex);
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const std::string& line) {
    return line.starts_with("ALSA: ") && line.find("ombrel-no-such-device") != std::string::npos;
  }));
}

// Calls wait `limit` for the device while it lives, then as long as a slow machine needs
// again (see main()).
class CallLimit {
 public:
  explicit CallLimit(std::chrono::milliseconds limit) { audio::portaudio::setCallLimit(limit); }
  ~CallLimit() { audio::portaudio::setCallLimit(kSlowMachineCallLimit); }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;
};

// The device stops taking sound, as when its sound server goes away: writes to it block.
// The speaker's stream stops calling back, is found lost, and the session reports the
// device lost; once the device takes sound again it is reported back, and a new queue plays
// on it. Letting go of everything meanwhile does not wait on the stuck stream.
TEST(PortAudioDeviceLossTest, AStalledSpeakerIsLostThenFoundAgainWhenItTakesSound) {
  TestEnvironment env;
  DeviceVariablesUnsetAtEnd unsetAtEnd;
  const auto fifo = env.dir() / "speaker.fifo";
  ASSERT_NO_FATAL_FAILURE(deviceIntoPipe(fifo));
  DevicePipe pipe(fifo);
  ASSERT_TRUE(pipe.opened());
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  std::vector<bool> lost;
  recordLoss(*backend, lost);

  auto first = playTone(*backend);
  ASSERT_TRUE(first);
  ASSERT_TRUE(env.runUntil([&] { return pipe.heard > 96'000; })) << "nothing played";

  pipe.draining = false;
  ASSERT_TRUE(env.runUntil([&] { return !lost.empty(); }, std::chrono::seconds(60)))
      << "the stalled stream was not found lost";
  EXPECT_EQ(lost, std::vector<bool>{true});
  EXPECT_TRUE(backend->session().deviceLost());
  // A lost stream is let go of at once, whatever it is stuck in.
  auto letGo = std::async(std::launch::async, [q = std::move(first)]() mutable { q.reset(); });
  EXPECT_EQ(letGo.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  audio::OSStatus status = 0;
  EXPECT_FALSE(backend->newOutputQueue(
      {}, [](audio::QueueBuffer&) {}, status))
      << "a new stream opened while the device is lost";

  pipe.draining = true;
  ASSERT_TRUE(env.runUntil([&] { return lost.size() == 2; }, std::chrono::seconds(60)))
      << "the device was not found again";
  EXPECT_EQ(lost, (std::vector<bool>{true, false}));
  EXPECT_FALSE(backend->session().deviceLost());
  const std::size_t before = pipe.heard;
  auto second = playTone(*backend);
  ASSERT_TRUE(second);
  EXPECT_TRUE(env.runUntil([&] { return pipe.heard > before + 96'000; }))
      << "the new queue is silent";
  second.reset();
  backend.reset();
}

// Opening the speaker blocks, as a call into a sound server that hangs can: the caller (the
// start that opens it) gets its answer (a failure) within the bound instead of waiting with
// it, and the device is reported lost. While the device thread is stuck in the library, nothing
// else enters it and no thread is added however often the device is asked for; once the device
// answers again a queue opens and plays.
TEST(PortAudioDeviceLossTest, ASpeakerThatDoesNotAnswerIsGivenUpOnAndFoundAgain) {
  TestEnvironment env;
  DeviceVariablesUnsetAtEnd unsetAtEnd;
  // Opening the device opens the pipe for writing, which waits for a reader: none yet.
  const auto fifo = env.dir() / "speaker.fifo";
  ASSERT_NO_FATAL_FAILURE(deviceIntoPipe(fifo));
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  std::vector<bool> lost;
  recordLoss(*backend, lost);

  audio::OSStatus status = 0;
  auto idle = backend->newOutputQueue(
      {}, [](audio::QueueBuffer&) {}, status);
  ASSERT_TRUE(idle) << status;
  {
    // Given up on after the app's own wait (the library has started by now).
    CallLimit appLimit(audio::portaudio::kCallLimit);
    auto opening = std::async(std::launch::async, [&] { return idle->start(); });
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the caller waited with the device";
    EXPECT_NE(opening.get(), audio::kNoErr);
  }
  idle.reset();
  ASSERT_TRUE(env.runUntil([&] { return !lost.empty(); }));
  EXPECT_EQ(lost, std::vector<bool>{true});

  const std::size_t threads = threadCount();
  std::atomic<int> entered{0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(audio::portaudio::call<bool>([&entered] { return ++entered > 0; }));
    EXPECT_FALSE(audio::portaudio::reopen());
  }
  EXPECT_LE(threadCount(), threads) << "a thread for each attempt";

  // The device answers again: a reader drains the pipe.
  DevicePipe pipe(fifo);
  ASSERT_TRUE(pipe.opened());
  ASSERT_TRUE(env.runUntil([&] { return lost.size() == 2; }, std::chrono::seconds(60)))
      << "the device was not found again";
  EXPECT_EQ(lost, (std::vector<bool>{true, false}));
  auto queue = playTone(*backend);
  ASSERT_TRUE(queue);
  const std::size_t before = pipe.heard;
  EXPECT_TRUE(env.runUntil([&] { return pipe.heard > before + 96'000; }))
      << "the new queue is silent";
  // What was asked while it was stuck was given up on, and never runs late.
  EXPECT_EQ(entered, 0);
  queue.reset();
  backend.reset();
}

// Plays four buffers of a tone on `queue` and lets it stop once they have played, as the
// player does at the end of a message; answers once it has stopped.
bool playMessage(TestEnvironment& env, audio::OutputQueue& queue,
                 std::vector<audio::QueueBuffer*>& buffers) {
  for (auto*& b : buffers) {
    if (!b && queue.allocateBuffer(audio::kQueueBufferBytes, b) != audio::kNoErr) return false;
    auto* samples = reinterpret_cast<std::int16_t*>(b->audioData);
    for (std::uint32_t n = 0; n < b->capacity / 2; ++n)
      samples[n] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * n / 16000.0));
    b->byteSize = b->capacity;
    if (queue.enqueueBuffer(*b) != audio::kNoErr) return false;
  }
  if (queue.start() != audio::kNoErr) return false;
  (void)queue.stop(false);
  return env.runUntil([&] { return !queue.isRunning(); }, std::chrono::seconds(60));
}

// The speaker is held only around what it plays, since an open stream costs its sound server
// for as long as it stays open: the start of a message opens it, a message that follows at
// once plays on the same stream, and once the queue has stood stopped for its close delay the
// device is let go of; the next message opens it again.
TEST(PortAudioSpeakerTest, IsOpenedForMessagesAndLetGoOfAfterThem) {
  TestEnvironment env;
  DeviceVariablesUnsetAtEnd unsetAtEnd;
  const auto played = env.dir() / "played.raw";
  ::setenv(kPlayedFileVariable, played.c_str(), 1);
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  { std::ofstream created(played); }
  FileWatch device(played);
  ASSERT_TRUE(device.watching());

  struct Row {
    const char* name;
    std::chrono::milliseconds closeAfter;
  };
  for (const Row& row : {Row{"kept open between messages", std::chrono::hours(1)},
                         Row{"let go of after them", std::chrono::milliseconds(200)}}) {
    SCOPED_TRACE(row.name);
    const int opens = device.opens(), closes = device.closes();
    std::vector<audio::QueueBuffer*> buffers(4);
    auto queue = std::make_unique<audio::PortAudioOutputQueue>(
        audio::PcmFormat{}, [](audio::QueueBuffer&) {}, env.loop(), row.closeAfter);
    EXPECT_EQ(device.opens(), opens) << "opened before anything played";

    if (row.closeAfter > std::chrono::minutes(1)) {
      ASSERT_TRUE(playMessage(env, *queue, buffers));
      ASSERT_TRUE(playMessage(env, *queue, buffers));
      EXPECT_EQ(device.opens(), opens + 1) << "opened again between two messages";
      EXPECT_EQ(device.closes(), closes);
    } else {
      for (int message = 1; message <= 2; ++message) {
        ASSERT_TRUE(playMessage(env, *queue, buffers));
        ASSERT_TRUE(env.runUntil([&] { return device.closes() == closes + message; }))
            << "the device was not let go of after message " << message;
        EXPECT_EQ(device.opens(), opens + message);
      }
    }
    queue.reset();
    EXPECT_TRUE(env.runUntil([&] { return device.closes() - closes == device.opens() - opens; }))
        << "the device is still held with the queue gone";
  }
  // The device starts its file afresh at each open: the last message, 0.48 s at 48 kHz, is
  // there whole.
  std::size_t loud = 0;
  for (std::int16_t v : readSamples(played)) loud += std::abs(v) > 1000 ? 1 : 0;
  EXPECT_GT(loud, 20'000u);
  backend.reset();
}

// No device at all when the app starts (its sound server comes up later): the backend is
// made all the same, with the device reported lost and no stream opened on it; once the
// device is there it is reported back and a queue plays on it.
TEST(PortAudioDeviceLossTest, ADeviceMissingAtTheStartIsWaitedForAndPlaysWhenItComes) {
  TestEnvironment env;
  DeviceVariablesUnsetAtEnd unsetAtEnd;
  ::setenv(kSinkVariable, "ombrel-no-such-device", 1);
  const auto played = env.dir() / "played.raw";
  ::setenv(kPlayedFileVariable, played.c_str(), 1);
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  std::vector<bool> lost;
  recordLoss(*backend, lost);
  ASSERT_TRUE(env.runUntil([&] { return !lost.empty(); })) << "not reported missing";
  EXPECT_EQ(lost, std::vector<bool>{true});
  EXPECT_TRUE(backend->session().deviceLost());
  audio::OSStatus status = 0;
  EXPECT_FALSE(backend->newOutputQueue(
      {}, [](audio::QueueBuffer&) {}, status))
      << "a stream opened on no device";
  EXPECT_EQ(status, audio::kErrNoDevice);

  ::unsetenv(kSinkVariable);
  ASSERT_TRUE(env.runUntil([&] { return lost.size() == 2; }, std::chrono::seconds(60)))
      << "the device was not found once it came";
  EXPECT_EQ(lost, (std::vector<bool>{true, false}));
  auto queue = playTone(*backend);
  ASSERT_TRUE(queue);
  EXPECT_TRUE(env.runUntil([&] { return readSamples(played).size() > 48'000; }))
      << "the queue is silent";
  queue.reset();
  backend.reset();
}

}  // namespace
}  // namespace qn::test

int main(int argc, char** argv) {
  // Before PortAudio starts: ALSA's default device is the null one, whatever the machine has.
  const auto config = std::filesystem::temp_directory_path() /
                      ("ombrel-null-alsa-" + std::to_string(::getpid()) + ".conf");
  {
    std::ofstream out(config);
    // No rate converter to fall back on: the device takes 48 kHz or nothing.
    out << "</usr/share/alsa/alsa.conf>\n"
           "pcm.!default {\n"
           "  type plug\n"
           "  slave {\n"
           "    pcm {\n"
           "      type file\n"
           "      slave.pcm { @func getenv vars [ OMBREL_TEST_SINK ] default \"null\" }\n"
           "      file { @func getenv vars [ OMBREL_TEST_PLAYED ] default \"/dev/null\" }\n"
           "      format \"raw\"\n"
           "    }\n"
           "    rate 48000\n"
           "  }\n"
           "  rate_converter \"ombrel-none\"\n"
           "}\n";
  }
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  qn::platform::audio::portaudio::setCallLimit(qn::test::kSlowMachineCallLimit);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::filesystem::remove(config);
  return rc;
}
