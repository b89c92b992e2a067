#include "platform/audio/PortAudioInputQueue.h"

#include <portaudio.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/audio/PortAudioLibrary.h"

namespace qn::platform::audio {

namespace {
constexpr std::uint32_t kBufferSamples = kQueueBufferBytes / 2;

// A stream's clock may start near 0 with its first frames taken a latency before that:
// shifted by an hour, every time stays far above the 0 and 1 callers read as "no time"
// and "at once".
HostTime streamTimeNs(PaTime seconds) {
  constexpr double kShiftSeconds = 3600;
  return static_cast<HostTime>(std::max(2.0, (seconds + kShiftSeconds) * 1e9));
}
}  // namespace

PortAudioInputQueue::PortAudioInputQueue(PcmFormat format, Callback callback)
    : format_(format), callback_(std::move(callback)), ring_(1 << 18) {
  // The queue's own rate when the device takes it, else the device's rate and a resampler.
  deviceRate_ = format.sampleRate;
  stream_ = portaudio::openStream(portaudio::Direction::Input, deviceRate_, portaudio::Latency::Low,
                                  reinterpret_cast<PaStreamCallback*>(&onAudio), this);
  resampler_ = std::make_unique<Resampler>(deviceRate_, format.sampleRate);
  timeline_ = std::make_unique<CaptureTimeline>(deviceRate_);
  thread_ = std::thread([this] { captureLoop(); });
}

PortAudioInputQueue::~PortAudioInputQueue() {
  stopImmediately();
  quit_ = true;
  wakeCaptureThread();
  thread_.join();
  portaudio::closeStream(stream_);
}

OSStatus PortAudioInputQueue::allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) {
  std::lock_guard lock(mutex_);
  out = pool_.allocate(bytes);
  return kNoErr;
}

OSStatus PortAudioInputQueue::enqueueBuffer(QueueBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (!pool_.owns(buffer)) return kErrBufferNotOwned;
  enqueued_.push_back(&buffer);
  return kNoErr;
}

OSStatus PortAudioInputQueue::start() {
  running_ = true;
  if (portaudio::startStream(stream_) != paNoError) {
    running_ = false;
    return kErrDeviceFailed;
  }
  return kNoErr;
}

OSStatus PortAudioInputQueue::stopImmediately() {
  running_ = false;
  PaError err = portaudio::stopStream(stream_, true);
  wakeCaptureThread();
  { std::lock_guard wait(callbackMutex_); }  // no callback runs once this is taken
  std::lock_guard lock(mutex_);
  enqueued_.clear();
  return err == paNoError ? kNoErr : kErrDeviceFailed;
}

OSStatus PortAudioInputQueue::currentHostTime(HostTime& out) const {
  // The clock of the callbacks' capture times: the system's clock drifts from the device's
  // and does not stop for the cycles a loaded machine loses.
  const PaTime now = Pa_GetStreamTime(stream_);
  if (now == 0) return kErrDeviceFailed;
  out = streamTimeNs(now);
  return kNoErr;
}

int PortAudioInputQueue::onAudio(const void* in, void*, unsigned long frames, const void* timeInfo,
                                 unsigned long, void* user) {
  auto* self = static_cast<PortAudioInputQueue*>(user);
  if (in) {
    auto* t = static_cast<const PaStreamCallbackTimeInfo*>(timeInfo);
    self->timeline_->cycleBegan(self->ring_.totalWritten(), streamTimeNs(t->inputBufferAdcTime));
    self->ring_.write(std::span(static_cast<const std::int16_t*>(in), frames));
  }
  self->wakeCaptureThread();
  return paContinue;
}

void PortAudioInputQueue::wakeCaptureThread() {
  // A waiter compares the value: a notification without a change would not wake it.
  wakeups_.fetch_add(1, std::memory_order_release);
  wakeups_.notify_all();
}

void PortAudioInputQueue::captureLoop() {
  std::vector<std::int16_t> chunk(4096);
  std::uint64_t seen = 0;
  while (!quit_) {
    wakeups_.wait(seen, std::memory_order_acquire);
    seen = wakeups_.load(std::memory_order_acquire);
    if (!running_) {
      ring_.read(chunk);  // a stopped queue drops what came in
      pending_.clear();
      pendingStartFrame_ = static_cast<double>(ring_.totalRead());
      continue;
    }
    std::size_t n;
    while ((n = ring_.read(chunk)) > 0) resampler_->process(std::span(chunk.data(), n), pending_);
    deliverWhole();
  }
}

void PortAudioInputQueue::deliverWhole() {
  while (pending_.size() >= kBufferSamples) {
    HostTime stamp = timeline_->timeOf(pendingStartFrame_);
    {
      std::lock_guard inCallback(callbackMutex_);
      QueueBuffer* buffer = nullptr;
      {
        std::lock_guard lock(mutex_);
        if (running_ && !enqueued_.empty()) {
          buffer = enqueued_.front();
          enqueued_.pop_front();
        }
      }
      if (buffer) {
        std::uint32_t samples = std::min(kBufferSamples, buffer->capacity / 2);
        std::copy_n(pending_.begin(), samples, reinterpret_cast<std::int16_t*>(buffer->audioData));
        buffer->byteSize = samples * 2;
        callback_(*buffer, stamp);
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + kBufferSamples);
    pendingStartFrame_ += double{kBufferSamples} * deviceRate_ / format_.sampleRate;
  }
}

}  // namespace qn::platform::audio
