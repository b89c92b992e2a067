#pragma once
// Playback on the default output device. Enqueued buffers are resampled to the device's
// rate by a feeder thread into a ring that the realtime callback drains (silence when
// paused or starved); the feeder hands each played buffer back on the main loop. The feeder
// sleeps while nothing plays. While it plays it watches the callbacks: a stream that has not
// called back for kStallLimit (its sound server went away) is declared lost, and the queue
// keeps "running" without playing: the session's interruption that follows ends the playback
// as not heard, rather than as played to its end.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/OutputQueueEvents.h"
#include "platform/audio/QueueBufferPool.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/SampleRing.h"

namespace qn::platform::audio {

namespace portaudio {
class Stream;
}

class PortAudioOutputQueue : public OutputQueue {
 public:
  // How long a running stream may go without a callback before it counts as lost.
  static constexpr auto kStallLimit = std::chrono::seconds(2);

  // Throws std::runtime_error when the device cannot be opened.
  PortAudioOutputQueue(PcmFormat format, Callback callback, RunLoop& loop);
  ~PortAudioOutputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  OSStatus start() override;
  OSStatus pause() override;
  OSStatus stop(bool immediate) override;
  bool isRunning() const override;
  void setRunningListener(std::function<void()> listener) override;

 private:
  struct Pending {
    QueueBuffer* buffer;
    std::uint64_t endSample;  // device samples written to the ring once it is all in
    bool fed;
  };
  // What the realtime callback touches: kept for as long as PortAudio may call it.
  struct Realtime {
    explicit Realtime(std::size_t capacity) : ring(capacity) {}
    SampleRing ring;
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> played{0};     // device samples taken from the ring
    std::atomic<std::uint64_t> callbacks{0};  // cycles the device asked for
  };
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  void feedLoop();
  void feed();                                                                      // mutex_ held
  bool stalled(std::uint64_t& seen, std::chrono::steady_clock::time_point& since);  // mutex_ held
  void setRunning(bool running);                                                    // mutex_ held

  PcmFormat format_;
  OutputQueueEvents events_;
  std::shared_ptr<Realtime> rt_;
  std::unique_ptr<portaudio::Stream> stream_;
  int deviceRate_ = 0;
  std::unique_ptr<Resampler> resampler_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the feeder's: something to do, or quit
  QueueBufferPool pool_;
  std::deque<Pending> pending_;
  std::vector<std::int16_t> converted_;  // feeder only
  bool running_ = false, stopping_ = false, quit_ = false;
  std::thread feeder_;
};

}  // namespace qn::platform::audio
