// The PortAudio queues and short sounds on a real device: ALSA's null device, a sound card
// that hears silence and plays into nothing, so that the queues' own threads run as they do on
// a desktop. It takes only 48 kHz, as a sound server or a card fixed at its rate does, and
// what is played on it can be written to a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/audio/AudioBackendRegistry.h"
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

// Where the device writes what it plays (raw 16-bit mono at 48 kHz), and the device it
// plays through ("null"; an unknown name makes every later open fail).
constexpr const char* kPlayedFileVariable = "OMBREL_TEST_PLAYED";
constexpr const char* kSinkVariable = "OMBREL_TEST_SINK";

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
  // Plays the tone as an alert, and lets the backend go: that waits for the sound's end.
  void playTone(std::unique_ptr<audio::AudioBackend> backend) {
    ASSERT_TRUE(backend);
    audio::SystemSoundID id = 0;
    ASSERT_EQ(backend->sounds().create(toneFile(), id), audio::kNoErr);
    backend->sounds().play(id);
  }

  TestEnvironment env;
  std::mutex logMutex;
  std::vector<std::string> logged;
};

TEST_F(PortAudioShortSounds, AToneAtARateTheDeviceDoesNotTakeIsResampledToItsRate) {
  const auto played = env.dir() / "played.raw";
  ::setenv(kPlayedFileVariable, played.c_str(), 1);
  playTone(portAudio());
  ASSERT_TRUE(std::filesystem::exists(played)) << "nothing was played";
  std::vector<std::int16_t> samples(std::filesystem::file_size(played) / 2);
  std::ifstream(played, std::ios::binary)
      .read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
  // A quarter second at 48 kHz, give or take the device's buffering.
  EXPECT_GE(samples.size(), 11'000u);
  EXPECT_LE(samples.size(), 24'000u);
  double energy = 0;
  for (auto v : samples) energy += static_cast<double>(v) * v;
  EXPECT_GT(std::sqrt(energy / samples.size()), 1000) << "the tone was played as silence";
  std::lock_guard lock(logMutex);
  EXPECT_TRUE(logged.empty()) << logged.front();
}

TEST_F(PortAudioShortSounds, ASpeakerThatCannotBeOpenedIsLogged) {
  // The device went away after the sound library had found it.
  auto backend = portAudio();
  ::setenv(kSinkVariable, "ombrel-no-such-device", 1);
  playTone(std::move(backend));
  std::lock_guard lock(logMutex);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].starts_with("Short sound not played: cannot open the speaker"))
      << logged[0];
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
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::filesystem::remove(config);
  return rc;
}
