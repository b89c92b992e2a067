/*
 * Simulates a capture device with its own thread. deliver() on the caller's thread adds jobs and
 * waits; captureLoop on the capture thread takes each job into captureOne, which stamps the cycle,
 * takes the front enqueued buffer, fills it from the source and runs the callback. mutex_ guards
 * buffers, flags, job counters and clock bases, while callbackMutex_ is held around each
 * captureOne so stopImmediately can wait out a running callback. Device time is derived from the
 * shared host clock through deviceBase_, hostBase_ and speed_, and each cycle pushes the host
 * clock to that cycle's end.
 */
#include "platform/audio/VirtualInputQueue.h"

#include <algorithm>
#include <cmath>

namespace qn::platform::audio {

// Both bases start at the same reading, so the device clock equals the host clock until setSpeed.
// The thread starts in the body, after every member is initialised.
VirtualInputQueue::VirtualInputQueue(PcmFormat format, Callback callback, VirtualHostClock& clock)
    : format_(format),
      callback_(std::move(callback)),
      clock_(clock),
      deviceBase_(clock.now()),
      hostBase_(clock.now()),
      timeline_(format.sampleRate) {
  thread_ = std::thread([this] { captureLoop(); });
  std::lock_guard lock(mutex_);
  captureThreadId_ = thread_.get_id();
}

// The queue is stopped first, which waits for a running callback. quit_ then wakes the loop so
// that join returns.
VirtualInputQueue::~VirtualInputQueue() {
  stopImmediately();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

OSStatus VirtualInputQueue::allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) {
  std::lock_guard lock(mutex_);
  out = pool_.allocate(bytes);
  return kNoErr;
}

OSStatus VirtualInputQueue::enqueueBuffer(QueueBuffer& buffer) {
  std::lock_guard lock(mutex_);
  // A buffer from another queue's pool is refused with kErrBufferNotOwned.
  if (!pool_.owns(buffer)) return kErrBufferNotOwned;
  enqueued_.push_back(&buffer);
  return kNoErr;
}

OSStatus VirtualInputQueue::start() {
  std::lock_guard lock(mutex_);
  // The first cycle after a start begins at the device's current time, so time spent stopped is
  // not filled with cycles.
  nextStamp_ = deviceNow();
  running_ = true;
  return kNoErr;
}

OSStatus VirtualInputQueue::stopImmediately() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
    enqueued_.clear();
  }
  // A callback that began before the flag fell finishes first; later ones see it down.
  if (std::this_thread::get_id() != captureThreadId_) std::lock_guard wait(callbackMutex_);
  return kNoErr;
}

OSStatus VirtualInputQueue::currentHostTime(HostTime& out) const {
  std::lock_guard lock(mutex_);
  out = deviceNow();
  return kNoErr;
}

// Rebases so the device reading is continuous across the change and only its later slope differs.
// For example, at speed 1.001, one host second later the device has moved 1.001 s.
void VirtualInputQueue::setSpeed(double speed) {
  std::lock_guard lock(mutex_);
  deviceBase_ = deviceNow();
  hostBase_ = clock_.now();
  speed_ = speed;
}

HostTime VirtualInputQueue::deviceNow() const {
  return deviceBase_ +
         static_cast<HostTime>(static_cast<double>(clock_.now() - hostBase_) * speed_);
}

// At 16,000 Hz, 1,920 samples last 1,920 × 1e9 / 16,000 = 120,000,000 ns. A cycle begins at the
// later of the previous cycle's end and now − duration (the min keeps this from going below zero).
// The host clock is then moved to the moment the device reaches nextStamp_, rounded up so it never
// lands before the cycle's end.
HostTime VirtualInputQueue::nextCycle(std::uint32_t samples) {
  const auto duration =
      static_cast<HostTime>(std::int64_t{samples} * 1'000'000'000 / format_.sampleRate);
  const HostTime now = deviceNow();
  // A cycle is handed over once its last sample is in: the clocks are at its end by then.
  const HostTime first = std::max(nextStamp_, now - std::min(now, duration));
  nextStamp_ = first + duration;
  clock_.advanceTo(hostBase_ + static_cast<HostTime>(std::ceil(
                                   static_cast<double>(nextStamp_ - deviceBase_) / speed_)));
  return first;
}

void VirtualInputQueue::dropCycles(int n, std::uint32_t samples) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < n; ++i) nextCycle(samples);
}

// jobsAsked_ is a running total, so each caller waits until its own jobs are counted done. source_
// is valid only while this call waits, and is cleared after.
void VirtualInputQueue::deliver(int n, const InputSource& source, std::uint32_t samples) {
  std::unique_lock lock(mutex_);
  source_ = &source;
  samples_ = samples;
  jobs_ += n;
  std::uint64_t target = jobsAsked_ += static_cast<std::uint64_t>(n);
  cv_.notify_all();
  cv_.wait(lock, [&] { return jobsDone_ >= target; });
  source_ = nullptr;
}

// mutex_ is released while captureOne runs, so enqueue, stop and delivery bookkeeping can proceed
// on other threads during the callback.
void VirtualInputQueue::captureLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return quit_ || jobs_ > 0; });
    if (quit_) return;
    --jobs_;
    const InputSource* source = source_;
    lock.unlock();
    captureOne(*source);
    lock.lock();
    ++jobsDone_;
    cv_.notify_all();
  }
}

// The cycle is stamped and its frames counted before the buffer check, so samples lost to a
// stopped queue or a missing buffer still advance the timeline and the clocks.
void VirtualInputQueue::captureOne(const InputSource& source) {
  std::lock_guard inCallback(callbackMutex_);
  QueueBuffer* buffer = nullptr;
  HostTime firstSample = 0;
  std::uint32_t samples = 0;
  {
    std::lock_guard lock(mutex_);
    samples = samples_;
    // Stamped the way a device's capture is: from the time its callback gives each cycle.
    timeline_.cycleBegan(framesTaken_, nextCycle(samples));
    firstSample = timeline_.timeOf(static_cast<double>(framesTaken_));
    framesTaken_ += samples;
    if (!running_ || enqueued_.empty()) return;
    buffer = enqueued_.front();
    enqueued_.pop_front();
  }
  // The fill is capped at the buffer's size. A 1,024-byte buffer asked for 1,920 samples gets 512,
  // though all 1,920 frames were already counted in framesTaken_.
  samples = std::min(samples, buffer->capacity / 2);
  source(std::span(reinterpret_cast<std::int16_t*>(buffer->audioData), samples),
         format_.sampleRate);
  buffer->byteSize = samples * 2;
  callback_(*buffer, firstSample);
}

bool VirtualInputQueue::hasEnqueuedBuffer() const {
  std::lock_guard lock(mutex_);
  return !enqueued_.empty();
}

}  // namespace qn::platform::audio
