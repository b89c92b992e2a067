/*
 * Simulates a playback queue. A test thread calls advance to play a stretch of time, which
 * consumes enqueued buffers in order into the sink. Finished buffers and running changes go
 * through OutputQueueEvents to the run loop. mutex_ guards all state, and the sink and started()
 * run with it held.
 */
#include "platform/audio/VirtualOutputQueue.h"

#include <algorithm>

namespace qn::platform::audio {

VirtualOutputQueue::VirtualOutputQueue(PcmFormat format, Callback callback, RunLoop& loop,
                                       Sink sink)
    : format_(format), sink_(std::move(sink)), events_(loop, std::move(callback)) {}

VirtualOutputQueue::~VirtualOutputQueue() = default;

OSStatus VirtualOutputQueue::allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) {
  std::lock_guard lock(mutex_);
  out = pool_.allocate(bytes);
  return kNoErr;
}

OSStatus VirtualOutputQueue::enqueueBuffer(QueueBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (!pool_.owns(buffer)) return kErrBufferNotOwned;
  enqueued_.push_back(&buffer);
  return kNoErr;
}

OSStatus VirtualOutputQueue::start() {
  std::lock_guard lock(mutex_);
  // A stop after the enqueued buffers asked for before the start (a stream used up while
  // priming) still holds.
  paused_ = false;
  setRunning(true);
  return kNoErr;
}

OSStatus VirtualOutputQueue::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
  return kNoErr;
}

// A non-immediate stop with buffers still queued only sets stopping_, and advance stops the queue
// once they are played. With nothing queued, the stop happens now.
OSStatus VirtualOutputQueue::stop(bool immediate) {
  std::lock_guard lock(mutex_);
  if (immediate || enqueued_.empty()) {
    enqueued_.clear();
    headOffset_ = 0;
    paused_ = stopping_ = false;
    setRunning(false);
  } else {
    stopping_ = true;
  }
  return kNoErr;
}

bool VirtualOutputQueue::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void VirtualOutputQueue::setRunningListener(std::function<void()> listener) {
  events_.setListener(std::move(listener));
}

// No event is posted when the state is unchanged. On a real start, started() runs before the
// change is posted.
void VirtualOutputQueue::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  if (running) started();
  events_.postRunningChanged();
}

void VirtualOutputQueue::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mutex_);
  if (!running_ || paused_) return;
  // fraction_ carries the part-sample between calls. At 44,100 Hz, 1 ms owes 44.1 samples: 44 are
  // played and 0.1 is kept, so ten such calls play 441.
  double owed = fraction_ + static_cast<double>(d.count()) * format_.sampleRate / 1e9;
  auto samples = static_cast<std::uint64_t>(owed);
  fraction_ = owed - static_cast<double>(samples);
  while (samples > 0 && !enqueued_.empty()) {
    QueueBuffer* head = enqueued_.front();
    // Counted in whole samples, so an odd trailing byte is never sent to the sink.
    std::uint32_t left = (head->byteSize - headOffset_) / 2;
    auto take = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, samples));
    if (sink_ && take > 0) {
      sink_(std::span(reinterpret_cast<const std::int16_t*>(head->audioData + headOffset_), take),
            format_.sampleRate);
    }
    headOffset_ += take * 2;
    samples -= take;
    // A buffer is finished once the offset reaches its size rounded down to even. For example, a
    // 7-byte buffer is done at offset 6.
    if (headOffset_ >= head->byteSize - head->byteSize % 2) {
      enqueued_.pop_front();
      headOffset_ = 0;
      events_.postBufferDone(head);
    }
  }
  // A deferred stop completes in the same advance that empties the queue.
  if (stopping_ && enqueued_.empty()) {
    stopping_ = false;
    setRunning(false);
  }
}

}  // namespace qn::platform::audio
