#include "platform/audio/VirtualInputQueue.h"

#include <algorithm>

namespace qn::platform::audio {

VirtualInputQueue::VirtualInputQueue(PcmFormat format, Callback callback, VirtualHostClock& clock)
    : format_(format), callback_(std::move(callback)), clock_(clock) {
  thread_ = std::thread([this] { captureLoop(); });
  std::lock_guard lock(mutex_);
  captureThreadId_ = thread_.get_id();
}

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
  if (!pool_.owns(buffer)) return kErrBufferNotOwned;
  enqueued_.push_back(&buffer);
  return kNoErr;
}

OSStatus VirtualInputQueue::start() {
  std::lock_guard lock(mutex_);
  nextStamp_ = clock_.now();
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
  out = clock_.now();
  return kNoErr;
}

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

void VirtualInputQueue::captureOne(const InputSource& source) {
  std::lock_guard inCallback(callbackMutex_);
  QueueBuffer* buffer = nullptr;
  HostTime firstSample = 0;
  std::uint32_t samples = 0;
  {
    std::lock_guard lock(mutex_);
    samples = samples_;
    auto duration =
        static_cast<HostTime>(std::int64_t{samples} * 1'000'000'000 / format_.sampleRate);
    // A buffer is handed over once its last sample is in: the clock is at its end by then.
    firstSample = std::max(nextStamp_, clock_.now() - std::min(clock_.now(), duration));
    nextStamp_ = firstSample + duration;
    clock_.advanceTo(nextStamp_);
    if (!running_ || enqueued_.empty()) return;
    buffer = enqueued_.front();
    enqueued_.pop_front();
  }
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
