#pragma once
// Playback on the default output device. Enqueued buffers are resampled to the device's
// rate by a feeder thread into a ring that the realtime callback drains (silence when
// paused or starved); the feeder hands each played buffer back on the main loop.
#include <atomic>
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

class PortAudioOutputQueue : public OutputQueue {
 public:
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
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  void feedLoop();
  void setRunning(bool running);  // mutex_ held

  PcmFormat format_;
  OutputQueueEvents events_;
  void* stream_ = nullptr;
  int deviceRate_ = 0;
  SampleRing ring_;
  std::unique_ptr<Resampler> resampler_;
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> played_{0};  // device samples the callback took from the ring

  mutable std::mutex mutex_;
  QueueBufferPool pool_;
  std::deque<Pending> pending_;
  bool running_ = false, stopping_ = false, quit_ = false;
  std::thread feeder_;
};

}  // namespace qn::platform::audio
