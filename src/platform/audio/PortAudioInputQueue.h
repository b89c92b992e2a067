#pragma once
// Capture from the default input device. The realtime callback only copies samples into a
// ring and notes when its cycle was taken; the capture thread resamples them to the queue's
// rate, fills the enqueued buffers with whole 1,920-sample buffers and calls back with the
// time each first sample was taken, on the stream's own clock, which is also the "now". A
// running stream that has not called back for kStallLimit (its sound server went away), or
// has brought nothing kFirstSamplesLimit after its start, is declared lost; the session's
// interruption that follows ends a recording in progress. What a lost stream captured is not
// dropped: its "now" lies after all it captured, and stopping it hands over the rest, the last
// buffer short, so a recording cut by the loss keeps every sample that came before it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/CaptureTimeline.h"
#include "platform/audio/InputQueue.h"
#include "platform/audio/QueueBufferPool.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/SampleRing.h"

namespace qn::platform::audio {

namespace portaudio {
class Stream;
}

class PortAudioInputQueue : public InputQueue {
 public:
  static constexpr auto kStallLimit = std::chrono::seconds(2);
  // How long a start may wait for its first samples: a sound server hands a new capture
  // stream nothing before its source's current block is done, and an idle source runs in long
  // blocks (PulseAudio's null sink: the first samples came 2 to 2.5 s after the start).
  static constexpr auto kFirstSamplesLimit = std::chrono::seconds(5);

  // Throws std::runtime_error when the device cannot be opened.
  PortAudioInputQueue(PcmFormat format, Callback callback);
  ~PortAudioInputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  OSStatus start() override;
  OSStatus stopImmediately() override;
  OSStatus currentHostTime(HostTime& out) const override;

 private:
  // What the realtime callback touches: kept for as long as PortAudio may call it.
  struct Realtime {
    explicit Realtime(std::size_t capacity) : ring(capacity) {}
    SampleRing ring;
    // Both set once the device's rate is known, before the stream starts.
    std::unique_ptr<CaptureTimeline> timeline;  // device frames, numbered as the ring counts
    int rate = 0;
    // The host gives no capture times (some leave inputBufferAdcTime 0): the cycles are
    // stamped, and "now" read, on the system's monotonic clock instead.
    std::atomic<bool> systemClock{false};
    // The capture thread is woken once this many device frames wait, not at every cycle:
    // a microphone kept running whenever the application is active costs less that way.
    std::size_t wakeFrames = 1;
    // Bumped by the realtime callback when samples came and by whoever wants the capture
    // thread to look at running_ or quit_; the thread sleeps on `wake`.
    std::atomic<std::uint64_t> wakeups{0};
    std::mutex wakeMutex;
    std::condition_variable wake;
    void wakeCaptureThread() {
      wakeups.fetch_add(1, std::memory_order_release);
      wake.notify_all();
    }
  };
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  void captureLoop();
  // Capture thread: hands over the whole buffers pending; with `rest`, then what is left as
  // one short buffer.
  void deliver(bool rest);
  // Has the capture thread hand over everything captured, and waits for it.
  void flushCaptured();

  PcmFormat format_;
  Callback callback_;
  std::unique_ptr<portaudio::Stream> stream_;
  int deviceRate_ = 0;
  std::shared_ptr<Realtime> rt_;
  std::unique_ptr<Resampler> resampler_;
  std::vector<std::int16_t> pending_;  // capture thread: samples at the queue's rate
  double pendingStartFrame_ = 0;       // device frame of pending_[0]
  std::atomic<bool> running_{false}, quit_{false};
  std::atomic<std::uint64_t> writtenAtStart_{0};  // device frames the ring held at the start
  bool flush_ = false;  // rt_->wakeMutex: asked of the capture thread, cleared once done
  std::condition_variable flushed_;

  QueueBufferPool pool_;
  std::mutex mutex_;  // enqueued_
  std::deque<QueueBuffer*> enqueued_;
  std::mutex callbackMutex_;
  std::thread thread_;
};

}  // namespace qn::platform::audio
