#pragma once
// A capture queue with no device: the test (or the file backend's driver) asks for n
// buffers and the queue's own capture thread fills them from a source and calls back, so
// races between the capture thread and the main thread are real ones.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/audio/CaptureTimeline.h"
#include "platform/audio/InputQueue.h"
#include "platform/audio/QueueBufferPool.h"

namespace qn::platform::audio {

// Fills `out` with the next samples of the microphone at `rate`.
using InputSource = std::function<void(std::span<std::int16_t> out, int rate)>;

// The host clock of the virtual devices: moves only when buffers are delivered.
class VirtualHostClock {
 public:
  HostTime now() const { return now_.load(); }
  void advance(std::chrono::nanoseconds d) { now_ += static_cast<HostTime>(d.count()); }
  void advanceTo(HostTime t) {
    HostTime seen = now_.load();
    while (seen < t && !now_.compare_exchange_weak(seen, t)) {
    }
  }

 private:
  std::atomic<HostTime> now_{1'000'000'000};  // never 0: 0 means "no time" to callers
};

class VirtualInputQueue : public InputQueue {
 public:
  VirtualInputQueue(PcmFormat format, Callback callback, VirtualHostClock& clock);
  ~VirtualInputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  OSStatus start() override;
  OSStatus stopImmediately() override;
  // Now on the device's own clock, the clock of the stamps.
  OSStatus currentHostTime(HostTime& out) const override;

  // Captures `n` buffers of `samples` samples each (a whole buffer: 1,920); each enqueued
  // buffer found is filled and handed to the callback on the capture thread, stamped with
  // the time its first sample began. Returns when all n are done. The clocks are moved on to
  // the end of each buffer. With no buffer enqueued (or when stopped) the samples are lost,
  // as with a device.
  void deliver(int n, const InputSource& source, std::uint32_t samples = kQueueBufferBytes / 2);
  // The device loses its next `n` cycles of `samples` (xruns): time passes, no sample comes.
  void dropCycles(int n, std::uint32_t samples = kQueueBufferBytes / 2);
  // The device's clock runs `speed` seconds per second of the host clock (its crystal is a
  // little fast or slow); 1 at first, when the two read the same.
  void setSpeed(double speed);
  bool isRunning() const { return running_.load(); }
  bool hasEnqueuedBuffer() const;
  int sampleRate() const { return format_.sampleRate; }

 private:
  void captureLoop();
  void captureOne(const InputSource& source);
  // mutex_ held: the device clock's now, and its next cycle of `samples`: when it began;
  // both clocks are moved on to its end.
  HostTime deviceNow() const;
  HostTime nextCycle(std::uint32_t samples);

  PcmFormat format_;
  Callback callback_;
  VirtualHostClock& clock_;
  QueueBufferPool pool_;

  mutable std::mutex mutex_;  // enqueued_, running_ changes, jobs
  std::condition_variable cv_;
  std::deque<QueueBuffer*> enqueued_;
  std::atomic<bool> running_{false};
  int jobs_ = 0;
  std::uint64_t jobsDone_ = 0, jobsAsked_ = 0;
  const InputSource* source_ = nullptr;
  std::uint32_t samples_ = kQueueBufferBytes / 2;
  HostTime nextStamp_ = 0;  // device clock: when the next cycle's first sample begins
  // The device clock reads deviceBase_ + (host - hostBase_) * speed_.
  HostTime deviceBase_ = 0, hostBase_ = 0;
  double speed_ = 1;
  CaptureTimeline timeline_;
  std::uint64_t framesTaken_ = 0;  // frames handed over, those no buffer waited for included
  bool quit_ = false;

  std::mutex callbackMutex_;  // held while a callback runs: stopImmediately waits on it
  std::thread thread_;
  std::thread::id captureThreadId_;
};

}  // namespace qn::platform::audio
