#include "platform/audio/PortAudioOutputQueue.h"

#include <portaudio.h>

#include <algorithm>

#include "platform/Log.h"
#include "platform/audio/PortAudioLibrary.h"

namespace qn::platform::audio {

namespace {
// While something plays, how often the feeder moves buffers into the ring and hands back
// those played: well within the ring's 2.7 s at 48 kHz.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);
}  // namespace

PortAudioOutputQueue::PortAudioOutputQueue(PcmFormat format, Callback callback, RunLoop& loop)
    : format_(format),
      events_(loop, std::move(callback)),
      rt_(std::make_shared<Realtime>(1 << 17)) {
  deviceRate_ = format.sampleRate;
  stream_ = std::make_unique<portaudio::Stream>(portaudio::Direction::Output, deviceRate_,
                                                portaudio::Latency::Low,
                                                reinterpret_cast<PaStreamCallback*>(&onAudio), rt_);
  resampler_ = std::make_unique<Resampler>(format.sampleRate, deviceRate_);
  feeder_ = std::thread([this] { feedLoop(); });
}

PortAudioOutputQueue::~PortAudioOutputQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  feeder_.join();
  stream_.reset();  // closed, unless lost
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
  wake_.notify_all();
  return kNoErr;
}

OSStatus PortAudioOutputQueue::start() {
  std::lock_guard lock(mutex_);
  // A stop after the enqueued buffers asked for before the start (a stream used up while
  // priming) still holds.
  rt_->paused = false;
  if (stream_->start() != paNoError) return kErrDeviceFailed;
  setRunning(true);
  wake_.notify_all();
  return kNoErr;
}

OSStatus PortAudioOutputQueue::pause() {
  rt_->paused = true;
  return kNoErr;
}

OSStatus PortAudioOutputQueue::stop(bool immediate) {
  std::lock_guard lock(mutex_);
  if (!immediate && !pending_.empty()) {
    stopping_ = true;
    wake_.notify_all();
    return kNoErr;
  }
  PaError err = stream_->stop(true);
  pending_.clear();
  std::vector<std::int16_t> drain(4096);
  while (rt_->ring.read(drain) > 0) {
  }
  rt_->played = rt_->ring.totalRead();
  rt_->paused = false;
  stopping_ = false;
  setRunning(false);
  // A lost stream plays nothing any more: stopped is what it is.
  return err == paNoError || stream_->lost() ? kNoErr : kErrDeviceFailed;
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
  auto* rt = static_cast<Realtime*>(user);
  std::span<std::int16_t> dest(static_cast<std::int16_t*>(out), frames);
  std::size_t n = rt->paused ? 0 : rt->ring.read(dest);
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), std::int16_t{0});
  rt->played.fetch_add(n, std::memory_order_release);
  rt->callbacks.fetch_add(1, std::memory_order_release);
  return paContinue;
}

void PortAudioOutputQueue::feedLoop() {
  std::uint64_t seen = 0;
  auto since = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!quit_) {
    // Nothing enqueued or not running: nothing to feed, nothing to hand back, no stream to
    // watch. Sleep until that changes.
    if (!running_ || pending_.empty()) {
      wake_.wait(lock, [this] { return quit_ || (running_ && !pending_.empty()); });
      seen = rt_->callbacks.load(std::memory_order_acquire);
      since = std::chrono::steady_clock::now();
      continue;
    }
    if (stream_->lost() || stalled(seen, since)) {
      // Lost: nothing of it plays any more. Its owner hears of it from the session; until
      // then the queue holds what was enqueued.
      wake_.wait(lock, [this] { return quit_ || !running_; });
      continue;
    }
    feed();
    std::vector<QueueBuffer*> done;
    const std::uint64_t played = rt_->played.load(std::memory_order_acquire);
    while (!pending_.empty() && pending_.front().fed && pending_.front().endSample <= played) {
      done.push_back(pending_.front().buffer);
      pending_.pop_front();
    }
    if (stopping_ && pending_.empty()) {
      stopping_ = false;
      stream_->stop(false);
      setRunning(false);
    }
    lock.unlock();
    for (QueueBuffer* buffer : done) events_.postBufferDone(buffer);
    lock.lock();
    wake_.wait_for(lock, kFeedPeriod, [this] { return quit_; });
  }
}

void PortAudioOutputQueue::feed() {
  // Every buffer not yet in the ring, while it fits.
  for (auto& p : pending_) {
    if (p.fed) continue;
    std::size_t estimate = static_cast<std::size_t>(p.buffer->byteSize / 2) *
                               static_cast<std::size_t>(deviceRate_) /
                               static_cast<std::size_t>(format_.sampleRate) +
                           64;
    if (estimate > rt_->ring.writable()) break;
    converted_.clear();
    resampler_->process(std::span(reinterpret_cast<const std::int16_t*>(p.buffer->audioData),
                                  p.buffer->byteSize / 2),
                        converted_);
    rt_->ring.write(converted_);
    p.endSample = rt_->ring.totalWritten();
    p.fed = true;
  }
}

bool PortAudioOutputQueue::stalled(std::uint64_t& seen,
                                   std::chrono::steady_clock::time_point& since) {
  const auto now = std::chrono::steady_clock::now();
  const std::uint64_t callbacks = rt_->callbacks.load(std::memory_order_acquire);
  if (callbacks != seen) {
    seen = callbacks;
    since = now;
    return false;
  }
  if (now - since < kStallLimit) return false;
  qn::log("Audio output: no sound went out for {} s; the sound device stopped",
          std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count());
  stream_->declareLost();
  return true;
}

}  // namespace qn::platform::audio
