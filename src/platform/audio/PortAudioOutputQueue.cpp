#include "platform/audio/PortAudioOutputQueue.h"

#include <portaudio.h>

#include <algorithm>

#include "platform/audio/PortAudioLibrary.h"

namespace qn::platform::audio {

PortAudioOutputQueue::PortAudioOutputQueue(PcmFormat format, Callback callback, RunLoop& loop)
    : format_(format), events_(loop, std::move(callback)), ring_(1 << 17) {
  deviceRate_ = format.sampleRate;
  stream_ =
      portaudio::openStream(portaudio::Direction::Output, deviceRate_, portaudio::Latency::Low,
                            reinterpret_cast<PaStreamCallback*>(&onAudio), this);
  resampler_ = std::make_unique<Resampler>(format.sampleRate, deviceRate_);
  feeder_ = std::thread([this] { feedLoop(); });
}

PortAudioOutputQueue::~PortAudioOutputQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  feeder_.join();
  portaudio::closeStream(stream_);
}

OSStatus PortAudioOutputQueue::allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) {
  std::lock_guard lock(mutex_);
  out = pool_.allocate(bytes);
  return kNoErr;
}

OSStatus PortAudioOutputQueue::enqueueBuffer(QueueBuffer& buffer) {
  std::lock_guard lock(mutex_);
  if (!pool_.owns(buffer)) return kErrBufferNotOwned;
  pending_.push_back({&buffer, 0, false});
  return kNoErr;
}

OSStatus PortAudioOutputQueue::start() {
  std::lock_guard lock(mutex_);
  // A stop after the enqueued buffers asked for before the start (a stream used up while
  // priming) still holds.
  paused_ = false;
  if (portaudio::startStream(stream_) != paNoError) return kErrDeviceFailed;
  setRunning(true);
  return kNoErr;
}

OSStatus PortAudioOutputQueue::pause() {
  paused_ = true;
  return kNoErr;
}

OSStatus PortAudioOutputQueue::stop(bool immediate) {
  std::lock_guard lock(mutex_);
  if (!immediate && !pending_.empty()) {
    stopping_ = true;
    return kNoErr;
  }
  PaError err = portaudio::stopStream(stream_, true);
  pending_.clear();
  std::vector<std::int16_t> drain(4096);
  while (ring_.read(drain) > 0) {
  }
  played_ = ring_.totalRead();
  paused_ = false;
  stopping_ = false;
  setRunning(false);
  return err == paNoError ? kNoErr : kErrDeviceFailed;
}

bool PortAudioOutputQueue::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void PortAudioOutputQueue::setRunningListener(std::function<void()> listener) {
  events_.setListener(std::move(listener));
}

void PortAudioOutputQueue::setRunning(bool running) {
  if (running_ == running) return;
  running_ = running;
  events_.postRunningChanged();
}

int PortAudioOutputQueue::onAudio(const void*, void* out, unsigned long frames, const void*,
                                  unsigned long, void* user) {
  auto* self = static_cast<PortAudioOutputQueue*>(user);
  std::span<std::int16_t> dest(static_cast<std::int16_t*>(out), frames);
  std::size_t n = self->paused_ ? 0 : self->ring_.read(dest);
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), std::int16_t{0});
  self->played_.fetch_add(n, std::memory_order_release);
  return paContinue;
}

void PortAudioOutputQueue::feedLoop() {
  std::vector<std::int16_t> converted;
  for (;;) {
    std::vector<QueueBuffer*> done;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      // Feed every buffer not yet in the ring while it fits.
      for (auto& p : pending_) {
        if (p.fed) continue;
        std::size_t estimate = static_cast<std::size_t>(p.buffer->byteSize / 2) *
                                   static_cast<std::size_t>(deviceRate_) /
                                   static_cast<std::size_t>(format_.sampleRate) +
                               64;
        if (estimate > ring_.writable()) break;
        converted.clear();
        resampler_->process(std::span(reinterpret_cast<const std::int16_t*>(p.buffer->audioData),
                                      p.buffer->byteSize / 2),
                            converted);
        ring_.write(converted);
        p.endSample = ring_.totalWritten();
        p.fed = true;
      }
      std::uint64_t played = played_.load(std::memory_order_acquire);
      while (!pending_.empty() && pending_.front().fed && pending_.front().endSample <= played) {
        done.push_back(pending_.front().buffer);
        pending_.pop_front();
      }
      if (stopping_ && pending_.empty()) {
        stopping_ = false;
        portaudio::stopStream(stream_, false);
        setRunning(false);
      }
    }
    for (QueueBuffer* buffer : done) events_.postBufferDone(buffer);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qn::platform::audio
