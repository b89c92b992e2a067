#pragma once
// A playback queue with no device: advance() plays a stretch of time, consuming enqueued
// samples into a sink; finished buffers and running changes are posted to the main loop.
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/OutputQueueEvents.h"
#include "platform/audio/QueueBufferPool.h"

namespace qn::platform::audio {

class VirtualOutputQueue : public OutputQueue {
 public:
  // Receives every played sample, at the queue's rate.
  using Sink = std::function<void(std::span<const std::int16_t>, int rate)>;

  VirtualOutputQueue(PcmFormat format, Callback callback, RunLoop& loop, Sink sink);
  ~VirtualOutputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  OSStatus start() override;
  OSStatus pause() override;
  OSStatus stop(bool immediate) override;
  bool isRunning() const override;
  void setRunningListener(std::function<void()> listener) override;

  // Plays `d` of time (any thread).
  void advance(std::chrono::nanoseconds d);
  int sampleRate() const { return format_.sampleRate; }

 protected:
  // The queue has begun to run (not a resume), with its lock held: nothing has been played
  // from it yet.
  virtual void started() {}

 private:
  void setRunning(bool running);  // with mutex_ held

  PcmFormat format_;
  Sink sink_;
  OutputQueueEvents events_;
  mutable std::mutex mutex_;
  QueueBufferPool pool_;
  std::deque<QueueBuffer*> enqueued_;
  std::uint32_t headOffset_ = 0;  // bytes of the first enqueued buffer already played
  bool running_ = false, paused_ = false, stopping_ = false;
  double fraction_ = 0;  // samples owed between advances
};

}  // namespace qn::platform::audio
