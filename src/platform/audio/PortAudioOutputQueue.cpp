#include "platform/audio/PortAudioOutputQueue.h"

#include <portaudio.h>
#include <pthread.h>

#include <algorithm>
#include <stdexcept>

#include "platform/Log.h"
#include "platform/audio/PortAudioLibrary.h"

namespace qn::platform::audio {

namespace {
// While something plays, how often the feeder moves buffers into the ring and hands back
// those played: well within the ring's 2.7 s at 48 kHz.
constexpr auto kFeedPeriod = std::chrono::milliseconds(5);
}  // namespace

PortAudioOutputQueue::PortAudioOutputQueue(PcmFormat format, Callback callback, RunLoop& loop,
                                           std::chrono::milliseconds closeAfter)
    : format_(format), events_(loop, std::move(callback)), closeAfter_(closeAfter) {
  // Nothing would open on it: said now, as a queue that cannot open says it.
  if (portaudio::deviceLost()) throw std::runtime_error("the sound device stopped");
  feeder_ = std::thread([this] {
    ::pthread_setname_np(::pthread_self(), "audio-feeder");
    feedLoop();
  });
}

PortAudioOutputQueue::~PortAudioOutputQueue() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  feeder_.join();
  stream_.reset();  // closed, a lost one once the device answers again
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
  const auto asked = std::chrono::steady_clock::now();
  const bool opening = !stream_ || stream_->lost();
  if (opening) {
    if (auto failure = open()) {
      qn::log("Audio output: {}", *failure);
      return kErrNoDevice;
    }
  }
  // A stop after the enqueued buffers asked for before the start (a stream used up while
  // priming) still holds.
  rt_->paused = false;
  rt_->firstOutNs = 0;
  startedAt_ = asked;
  openTook_ =
      opening ? std::chrono::steady_clock::now() - asked : std::chrono::steady_clock::duration{};
  firstLogged_ = false;
  if (stream_->start() != paNoError) return kErrDeviceFailed;
  setRunning(true);
  wake_.notify_all();
  return kNoErr;
}

std::optional<std::string> PortAudioOutputQueue::open() {
  stream_.reset();  // a lost one is let go of, and closed once the device answers again
  auto rt = std::make_shared<Realtime>(1 << 17);
  int rate = format_.sampleRate;
  try {
    stream_ = std::make_unique<portaudio::Stream>(
        portaudio::Direction::Output, rate, portaudio::Latency::Low,
        reinterpret_cast<PaStreamCallback*>(&onAudio), rt);
  } catch (const std::exception& e) {
    return e.what();
  }
  rt_ = std::move(rt);
  if (rate != deviceRate_ || !resampler_)
    resampler_ = std::make_unique<Resampler>(format_.sampleRate, rate);
  deviceRate_ = rate;
  return std::nullopt;
}

OSStatus PortAudioOutputQueue::pause() {
  std::lock_guard lock(mutex_);
  if (rt_) rt_->paused = true;
  return kNoErr;
}

OSStatus PortAudioOutputQueue::stop(bool immediate) {
  std::lock_guard lock(mutex_);
  if (!immediate && !pending_.empty()) {
    stopping_ = true;
    wake_.notify_all();
    return kNoErr;
  }
  pending_.clear();
  stopping_ = false;
  if (!stream_) {
    setRunning(false);
    return kNoErr;  // never opened, or closed since: nothing plays
  }
  PaError err = stream_->stop(true);
  std::vector<std::int16_t> drain(4096);
  while (rt_->ring.read(drain) > 0) {
  }
  rt_->played = rt_->ring.totalRead();
  rt_->paused = false;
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
  if (!running) {
    closeAt_ = std::chrono::steady_clock::now() + closeAfter_;
    wake_.notify_all();
  }
  events_.postRunningChanged();
}

int PortAudioOutputQueue::onAudio(const void*, void* out, unsigned long frames, const void*,
                                  unsigned long, void* user) {
  auto* rt = static_cast<Realtime*>(user);
  std::span<std::int16_t> dest(static_cast<std::int16_t*>(out), frames);
  std::size_t n = rt->paused ? 0 : rt->ring.read(dest);
  std::fill(dest.begin() + static_cast<std::ptrdiff_t>(n), dest.end(), std::int16_t{0});
  if (n > 0 && rt->firstOutNs.load(std::memory_order_relaxed) == 0)
    rt->firstOutNs.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                         std::memory_order_release);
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
      if (!closeWhenIdle(lock))
        wake_.wait(lock, [this] { return quit_ || (running_ && !pending_.empty()) || closeDue(); });
      if (rt_) seen = rt_->callbacks.load(std::memory_order_acquire);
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
    logFirstSample();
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

bool PortAudioOutputQueue::closeDue() const {
  return !running_ && stream_ && closeAt_ != std::chrono::steady_clock::time_point{};
}

bool PortAudioOutputQueue::closeWhenIdle(std::unique_lock<std::mutex>& lock) {
  if (!closeDue()) return false;
  const auto due = closeAt_;
  if (wake_.wait_until(lock, due, [this] { return quit_ || running_; })) return true;
  if (closeAt_ != due) return true;  // started and stopped again since: counted from then
  closeAt_ = {};
  auto closing = std::move(stream_);
  // A close can wait on the sound server: a start meanwhile opens a stream of its own.
  lock.unlock();
  closing.reset();
  lock.lock();
  return true;
}

void PortAudioOutputQueue::logFirstSample() {
  if (firstLogged_) return;
  const std::int64_t out = rt_->firstOutNs.load(std::memory_order_acquire);
  if (out == 0) return;
  firstLogged_ = true;
  using std::chrono::milliseconds;
  const auto after = std::chrono::steady_clock::duration(out) - startedAt_.time_since_epoch();
  const auto ms = [](auto d) { return std::chrono::duration_cast<milliseconds>(d).count(); };
  if (openTook_ == std::chrono::steady_clock::duration{})
    qn::log("Audio output: first sample out {} ms after the start, on the open speaker", ms(after));
  else
    qn::log(
        "Audio output: first sample out {} ms after the start, {} ms of it opening the "
        "speaker",
        ms(after), ms(openTook_));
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
