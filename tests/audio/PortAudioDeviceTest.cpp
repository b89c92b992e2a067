// The PortAudio queues on a real device: ALSA's null device, a sound card that hears silence
// and plays into nothing, so that the queues' own threads run as they do on a desktop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "platform/audio/AudioBackendRegistry.h"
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

}  // namespace
}  // namespace qn::test

int main(int argc, char** argv) {
  // Before PortAudio starts: ALSA's default device is the null one, whatever the machine has.
  const auto config = std::filesystem::temp_directory_path() /
                      ("ombrel-null-alsa-" + std::to_string(::getpid()) + ".conf");
  {
    std::ofstream out(config);
    out << "</usr/share/alsa/alsa.conf>\npcm.!default { type null }\n";
  }
  ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  std::filesystem::remove(config);
  return rc;
}
