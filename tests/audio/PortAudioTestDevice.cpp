/*
 * Helpers for the PortAudio tests. They count the process's threads from /proc, point the device's
 * output at a named pipe, record the session's loss reports, and start an output queue that loops
 * a tone by queueing each played buffer again.
 */
#include "PortAudioTestDevice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <cstdlib>

namespace qn::test {

namespace audio = platform::audio;

std::size_t threadCount() {
  std::size_t n = 0;
  // Each entry under /proc/self/task is one thread of this process; only the entries are counted,
  // none is read.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

void deviceIntoPipe(const std::filesystem::path& fifo) {
  // With SIGPIPE ignored, a write to a pipe whose reader has gone fails instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::setenv(kPlayedFileVariable, fifo.c_str(), 1);
}

void recordLoss(audio::AudioBackend& backend, std::vector<bool>& lost) {
  audio::SessionEvents events;
  events.deviceLost = [&lost](bool now) { lost.push_back(now); };
  backend.session().initialize(std::move(events));
}

std::unique_ptr<audio::OutputQueue> playTone(audio::AudioBackend& backend) {
  return playTone([&backend](audio::OutputQueue::Callback callback) {
    audio::OSStatus status = 0;
    auto queue = backend.newOutputQueue({}, std::move(callback), status);
    EXPECT_TRUE(queue) << status;
    return queue;
  });
}

std::unique_ptr<audio::OutputQueue> playTone(
    const std::function<std::unique_ptr<audio::OutputQueue>(audio::OutputQueue::Callback)>& make) {
  // The callback exists before the queue does, so it reaches the queue through this shared cell,
  // filled in once make returns and before start.
  auto self = std::make_shared<audio::OutputQueue*>(nullptr);
  auto queue = make([self](audio::QueueBuffer& b) { (void)(*self)->enqueueBuffer(b); });
  if (!queue) return queue;
  *self = queue.get();
  for (int i = 0; i < 4; ++i) {
    audio::QueueBuffer* b = nullptr;
    EXPECT_EQ(queue->allocateBuffer(audio::kQueueBufferBytes, b), audio::kNoErr);
    auto* samples = reinterpret_cast<std::int16_t*>(b->audioData);
    for (std::uint32_t n = 0; n < b->capacity / 2; ++n)
      samples[n] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * n / 16000.0));
    b->byteSize = b->capacity;
    EXPECT_EQ(queue->enqueueBuffer(*b), audio::kNoErr);
  }
  EXPECT_EQ(queue->start(), audio::kNoErr);
  return queue;
}

}  // namespace qn::test
