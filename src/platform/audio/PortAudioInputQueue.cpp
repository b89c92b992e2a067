#include "platform/audio/PortAudioInputQueue.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/Log.h"
#include "platform/audio/PortAudioLibrary.h"

namespace qn::platform::audio {

namespace {
constexpr std::uint32_t kBufferSamples = kQueueBufferBytes / 2;
// Far beyond any stamp, with room left for the arithmetic of those who compare with it.
constexpr HostTime kLostStreamNow = std::numeric_limits<HostTime>::max() / 2;

// A stream's clock may start near 0 with its first frames taken a latency before that:
// shifted by an hour, every time stays far above the 0 and 1 callers read as "no time"
// and "at once".
HostTime streamTimeNs(PaTime seconds) {
  constexpr double kShiftSeconds = 3600;
  return static_cast<HostTime>(std::max(2.0, (seconds + kShiftSeconds) * 1e9));
}

HostTime systemTimeNs() {
  return static_cast<HostTime>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

PortAudioInputQueue::PortAudioInputQueue(PcmFormat format, Callback callback)
    : format_(format), callback_(std::move(callback)) {
  // The queue's own rate when the device takes it, else the device's rate and a resampler.
  // The device's longer latency: what it captures is cut into 120 ms buffers anyway, and a
  // microphone that runs whenever the application is active then wakes the machine less.
  deviceRate_ = format.sampleRate;
  rt_ = std::make_shared<Realtime>(1 << 18);
  stream_ = std::make_unique<portaudio::Stream>(portaudio::Direction::Input, deviceRate_,
                                                portaudio::Latency::High,
                                                reinterpret_cast<PaStreamCallback*>(&onAudio), rt_);
  rt_->rate = deviceRate_;
  rt_->wakeFrames = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::int64_t{kBufferSamples} * deviceRate_ / format.sampleRate));
  rt_->timeline = std::make_unique<CaptureTimeline>(deviceRate_);
  resampler_ = std::make_unique<Resampler>(deviceRate_, format.sampleRate);
  thread_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "audio-capture");
    captureLoop();
  });
}

PortAudioInputQueue::~PortAudioInputQueue() {
  stopImmediately();
  {
    // Under the thread's lock: it is either before its check of quit_ or asleep.
    std::lock_guard wake(rt_->wakeMutex);
    quit_ = true;
  }
  rt_->wakeCaptureThread();
  thread_.join();
  stream_.reset();  // closed, a lost one once the device answers again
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
  writtenAtStart_ = rt_->ring.totalWritten();
  running_ = true;
  rt_->wakeCaptureThread();  // the stall watch begins now
  if (stream_->start() != paNoError) {
    running_ = false;
    return kErrDeviceFailed;
  }
  return kNoErr;
}

OSStatus PortAudioInputQueue::stopImmediately() {
  // Nothing more will come from a lost device: what it captured is all there is.
  if (running_ && stream_->lost()) flushCaptured();
  running_ = false;
  PaError err = stream_->stop(true);
  {
    // Taken so the capture thread is either before its wait (and sees running_) or in it.
    std::lock_guard wake(rt_->wakeMutex);
  }
  rt_->wakeCaptureThread();
  { std::lock_guard wait(callbackMutex_); }  // no callback runs once this is taken
  std::lock_guard lock(mutex_);
  enqueued_.clear();
  return err == paNoError || stream_->lost() ? kNoErr : kErrDeviceFailed;
}

OSStatus PortAudioInputQueue::currentHostTime(HostTime& out) const {
  if (rt_->systemClock) {
    out = systemTimeNs();
    return kNoErr;
  }
  // The clock of the callbacks' capture times: the system's clock drifts from the device's
  // and does not stop for the cycles a loaded machine loses.
  const PaTime now = stream_->time();
  if (now != 0) {
    out = streamTimeNs(now);
    return kNoErr;
  }
  if (!stream_->lost()) return kErrDeviceFailed;
  // A lost stream's clock cannot be read, and nothing more comes from it: every sample it
  // captured was taken before now, so a stop taken now keeps all of it. Its stamps are the
  // host's estimates (bunched cycles on a loaded machine), so no one of them can serve as
  // the end: now is later than any.
  out = kLostStreamNow;
  return kNoErr;
}

void PortAudioInputQueue::flushCaptured() {
  std::unique_lock wake(rt_->wakeMutex);
  flush_ = true;
  rt_->wakeCaptureThread();
  flushed_.wait(wake, [this] { return !flush_; });
}

int PortAudioInputQueue::onAudio(const void* in, void*, unsigned long frames, const void* timeInfo,
                                 unsigned long, void* user) {
  auto* rt = static_cast<Realtime*>(user);
  if (in) {
    auto* t = static_cast<const PaStreamCallbackTimeInfo*>(timeInfo);
    const double length = static_cast<double>(frames) / rt->rate;
    HostTime stamp;
    if (!rt->systemClock && t->inputBufferAdcTime > 0) {
      stamp = streamTimeNs(t->inputBufferAdcTime);
    } else {
      // Without capture times every buffer would count as taken before a stop, and a
      // recording would never end.
      rt->systemClock = true;
      stamp = systemTimeNs() - static_cast<HostTime>(length * 1e9);
    }
    rt->timeline->cycleBegan(rt->ring.totalWritten(), stamp);
    rt->ring.write(std::span(static_cast<const std::int16_t*>(in), frames));
  }
  // Often enough for the stall watch, which waits seconds.
  if (!in || rt->ring.readable() >= rt->wakeFrames) rt->wakeCaptureThread();
  return paContinue;
}

void PortAudioInputQueue::captureLoop() {
  std::vector<std::int16_t> chunk(4096);
  std::uint64_t seen = 0;
  std::unique_lock wake(rt_->wakeMutex);
  while (!quit_) {
    auto ready = [&] { return quit_ || rt_->wakeups.load(std::memory_order_acquire) != seen; };
    // Watched only while it runs: a stopped queue sleeps until it is started or ended.
    bool woke = true;
    std::chrono::seconds limit = kStallLimit;
    if (running_) {
      if (rt_->ring.totalWritten() == writtenAtStart_) limit = kFirstSamplesLimit;
      woke = rt_->wake.wait_for(wake, limit, ready);
    } else {
      rt_->wake.wait(wake, ready);
    }
    seen = rt_->wakeups.load(std::memory_order_acquire);
    const bool flushing = flush_;
    wake.unlock();
    if (!woke && running_ && !stream_->lost()) {
      qn::log("Audio input: nothing came from the microphone for {} s; the sound device stopped",
              limit.count());
      stream_->declareLost();
    }
    if (!running_) {
      rt_->ring.read(chunk);  // a stopped queue drops what came in
      pending_.clear();
      pendingStartFrame_ = static_cast<double>(rt_->ring.totalRead());
    } else {
      // What the ring holds now, no more: a device that brings sound faster than this thread
      // takes it (one running ahead of real time) would otherwise keep it reading, handing
      // nothing over and watching nothing, for as long as it runs.
      std::size_t left = rt_->ring.readable();
      while (left > 0) {
        const std::size_t n = rt_->ring.read(std::span(chunk.data(), std::min(left, chunk.size())));
        if (n == 0) break;
        left -= n;
        resampler_->process(std::span(chunk.data(), n), pending_);
      }
      deliver(flushing);
    }
    wake.lock();
    if (flushing) {
      flush_ = false;
      flushed_.notify_all();
    }
  }
}

void PortAudioInputQueue::deliver(bool rest) {
  while (pending_.size() >= kBufferSamples || (rest && !pending_.empty())) {
    const auto count = std::min<std::size_t>(kBufferSamples, pending_.size());
    HostTime stamp = rt_->timeline->timeOf(pendingStartFrame_);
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
        const auto samples =
            static_cast<std::uint32_t>(std::min<std::size_t>(count, buffer->capacity / 2));
        std::copy_n(pending_.begin(), samples, reinterpret_cast<std::int16_t*>(buffer->audioData));
        buffer->byteSize = samples * 2;
        callback_(*buffer, stamp);
      }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
    pendingStartFrame_ += static_cast<double>(count) * deviceRate_ / format_.sampleRate;
  }
}

}  // namespace qn::platform::audio
