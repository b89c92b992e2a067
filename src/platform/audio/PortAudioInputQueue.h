#pragma once
// Capture from the default input device. The realtime callback only copies samples into a
// ring and notes when its cycle was taken; the capture thread resamples them to the queue's
// rate, fills the enqueued buffers with whole 1,920-sample buffers and calls back with the
// time each first sample was taken, on the stream's own clock, which is also the "now".
#include <atomic>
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

class PortAudioInputQueue : public InputQueue {
 public:
  // Throws std::runtime_error when the device cannot be opened.
  PortAudioInputQueue(PcmFormat format, Callback callback);
  ~PortAudioInputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  OSStatus start() override;
  OSStatus stopImmediately() override;
  OSStatus currentHostTime(HostTime& out) const override;

 private:
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  void captureLoop();
  void deliverWhole();
  void wakeCaptureThread();

  PcmFormat format_;
  Callback callback_;
  void* stream_ = nullptr;  // PaStream
  int deviceRate_ = 0;
  SampleRing ring_;
  std::unique_ptr<Resampler> resampler_;
  std::unique_ptr<CaptureTimeline> timeline_;  // device frames, numbered as the ring counts
  std::vector<std::int16_t> pending_;          // capture thread: samples at the queue's rate
  double pendingStartFrame_ = 0;               // device frame of pending_[0]
  std::atomic<bool> running_{false}, quit_{false};
  // Bumped by the realtime callback when samples came and by whoever wants the capture
  // thread to look at running_ or quit_; the thread sleeps on it.
  std::atomic<std::uint64_t> wakeups_{0};

  QueueBufferPool pool_;
  std::mutex mutex_;  // enqueued_
  std::deque<QueueBuffer*> enqueued_;
  std::mutex callbackMutex_;
  std::thread thread_;
};

}  // namespace qn::platform::audio
