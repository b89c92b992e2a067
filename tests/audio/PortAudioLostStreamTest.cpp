// Streams lost with their sound server, on ALSA's null device (see PortAudioTestDevice.h).
// An open stream holds the sound library's threads for it (its callback thread; a sound
// server's client connection too), so a lost one left open would pile them up with every
// loss of a server that goes away and comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PortAudioTestDevice.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/PortAudioOutputQueue.h"
#include "support/TestEnvironment.h"

namespace qn::test {
namespace {

namespace audio = platform::audio;

enum class LetGo {
  WhileLost,       // its owner lets go of it before the device is back
  OnceBack,        // after
  StoppedAndKept,  // its queue is stopped and kept: the queue lets go of it once idle
};

struct Row {
  const char* name;
  bool microphone;
  LetGo letGo;
};

// The device stops taking sound (the pipe is no longer drained) until a stream of each kind
// is found lost, then takes it again until the device is reported back: however its owner
// lets go of it, the lost stream is closed, and the process is left with no more threads than
// it had before any stream opened. Each row is one more loss of the same device.
TEST(PortAudioLostStreamTest, IsClosedOnceTheDeviceAnswersAgain) {
  TestEnvironment env;
  const auto fifo = env.dir() / "device.fifo";
  ASSERT_NO_FATAL_FAILURE(deviceIntoPipe(fifo));
  DevicePipe pipe(fifo);
  ASSERT_TRUE(pipe.opened());
  FileWatch device(fifo);
  ASSERT_TRUE(device.watching());
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(backend) << error;
  backend->session().setCategory(audio::Category::PlayAndRecord);
  std::vector<bool> lost;
  recordLoss(*backend, lost);
  const std::size_t threads = threadCount();

  for (const Row& row : {Row{"microphone, let go of while lost", true, LetGo::WhileLost},
                         Row{"microphone, let go of once back", true, LetGo::OnceBack},
                         Row{"speaker, let go of once back", false, LetGo::OnceBack},
                         Row{"speaker, stopped and kept", false, LetGo::StoppedAndKept}}) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<audio::InputQueue> microphone;
    std::unique_ptr<audio::OutputQueue> speaker;
    if (row.microphone) {
      audio::OSStatus status = 0;
      microphone = backend->newInputQueue(
          {}, [](audio::QueueBuffer&, audio::HostTime) {}, status);
      ASSERT_TRUE(microphone) << status;
      ASSERT_EQ(microphone->start(), audio::kNoErr);
    } else {
      speaker = playTone([&](audio::OutputQueue::Callback callback) {
        return std::make_unique<audio::PortAudioOutputQueue>(
            audio::PcmFormat{}, std::move(callback), env.loop(), std::chrono::milliseconds(200));
      });
      ASSERT_TRUE(speaker);
    }
    const std::size_t heard = pipe.heard;
    ASSERT_TRUE(env.runUntil([&] { return pipe.heard > heard + 96'000; }))
        << "the device took nothing";

    const std::size_t reports = lost.size();
    pipe.draining = false;
    ASSERT_TRUE(env.runUntil([&] { return lost.size() == reports + 1; }))
        << "the stalled stream was not found lost";
    if (row.letGo == LetGo::WhileLost) microphone.reset();
    if (row.letGo == LetGo::StoppedAndKept) (void)speaker->stop(true);
    pipe.draining = true;
    ASSERT_TRUE(env.runUntil([&] { return lost.size() == reports + 2; }))
        << "the device was not found again";
    EXPECT_FALSE(lost.back());
    if (row.letGo == LetGo::OnceBack) {
      microphone.reset();
      speaker.reset();
    }

    EXPECT_TRUE(env.runUntil([&] { return device.closes() == device.opens(); }))
        << "the lost stream still holds the device: opened " << device.opens() << " times, closed "
        << device.closes();
    speaker.reset();  // a kept queue, and its own thread with it
    EXPECT_TRUE(env.runUntil([&] { return threadCount() <= threads; }))
        << threadCount() << " threads, " << threads << " before any stream";
  }
  backend.reset();
  ::unsetenv(kPlayedFileVariable);
}

}  // namespace
}  // namespace qn::test
