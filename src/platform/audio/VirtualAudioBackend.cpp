/*
 * Implements the test audio backend: every input and output queue it hands out is a Tracked
 * subclass that registers in inputs_ or outputs_ and erases itself when destroyed, so
 * deliverCaptureBuffers, dropCaptureCycles and advanceOutput reach each live queue. Three mutexes
 * split the state: inputMutex_ guards the input list, source and speed; outputMutex_ guards the
 * output list and its counters; playedMutex_ guards the played PCM, the start marker, the
 * first-output time and the call log. Output queues hand played samples to outputPlayed, and
 * system sounds hand them to appendPlayed; both store them at kPlayedRate.
 */
#include "platform/audio/VirtualAudioBackend.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/Resampler.h"

namespace qn::platform::audio {

// An input queue that runs on the backend's host clock and removes itself from inputs_ on
// destruction.
class VirtualAudioBackend::TrackedInput : public VirtualInputQueue {
 public:
  TrackedInput(VirtualAudioBackend& backend, PcmFormat format, Callback callback)
      : VirtualInputQueue(format, std::move(callback), backend.clock_), backend_(backend) {}
  // This body runs before the base destructor stops and joins the capture thread. Erasing under
  // inputMutex_ makes it wait for any deliverCaptureBuffers in progress, because that call holds
  // the same lock for its whole loop.
  ~TrackedInput() override {
    std::lock_guard lock(backend_.inputMutex_);
    std::erase(backend_.inputs_, this);
  }

 private:
  VirtualAudioBackend& backend_;
};

// An output queue whose sink routes every played sample to outputPlayed, and whose start resets
// the backend's start marker.
class VirtualAudioBackend::TrackedOutput : public VirtualOutputQueue {
 public:
  TrackedOutput(VirtualAudioBackend& backend, PcmFormat format, Callback callback)
      : VirtualOutputQueue(format, std::move(callback), backend.loop_,
                           [&backend](std::span<const std::int16_t> s, int rate) {
                             backend.outputPlayed(s, rate);
                           }),
        backend_(backend) {}
  ~TrackedOutput() override {
    std::lock_guard lock(backend_.outputMutex_);
    std::erase(backend_.outputs_, this);
  }

 protected:
  // Called from setRunning with the queue's own mutex held, so outputStarted takes only
  // playedMutex_.
  void started() override { backend_.outputStarted(); }

 private:
  VirtualAudioBackend& backend_;
};

// The session and the sounds both write to log_ through addLog. Sound playback goes straight to
// appendPlayed with its volume ignored, so it never sets firstOutput_.
VirtualAudioBackend::VirtualAudioBackend(RunLoop& loop)
    : loop_(loop),
      session_(loop, [this](std::string line) { addLog(std::move(line)); }),
      sounds_(
          loop, [this](std::string line) { addLog(std::move(line)); },
          [this](const wav::Sound& sound, float) {
            appendPlayed(sound.samples, sound.sampleRate);
          }),
      source_(silenceSource()) {}

VirtualAudioBackend::~VirtualAudioBackend() = default;

std::unique_ptr<InputQueue> VirtualAudioBackend::newInputQueue(PcmFormat format,
                                                               InputQueue::Callback callback,
                                                               OSStatus& status) {
  // Refused with kErrNoDevice and a null queue unless the category is PlayAndRecord and the script
  // says a microphone exists.
  if (session_.category() != Category::PlayAndRecord || !session_.script().inputAvailable) {
    status = kErrNoDevice;
    return nullptr;
  }
  // Built before the lock is taken. The current capture speed is applied so that queues made after
  // setCaptureSpeed run at the same rate.
  auto queue = std::make_unique<TrackedInput>(*this, format, std::move(callback));
  std::lock_guard lock(inputMutex_);
  queue->setSpeed(captureSpeed_);
  inputs_.push_back(queue.get());
  status = kNoErr;
  return queue;
}

std::unique_ptr<OutputQueue> VirtualAudioBackend::newOutputQueue(PcmFormat format,
                                                                 OutputQueue::Callback callback,
                                                                 OSStatus& status) {
  // Output queues are never refused. The count and the last rate are recorded for tests.
  auto queue = std::make_unique<TrackedOutput>(*this, format, std::move(callback));
  std::lock_guard lock(outputMutex_);
  outputs_.push_back(queue.get());
  lastOutputRate_ = format.sampleRate;
  ++outputQueuesCreated_;
  status = kNoErr;
  return queue;
}

void VirtualAudioBackend::setInputSource(InputSource source) {
  std::lock_guard lock(inputMutex_);
  source_ = std::move(source);
}

// Each round gives one buffer to every running queue, and deliver blocks until that queue's
// capture thread is done. A round with no running queue still moves the clock a fixed 120 ms,
// which is one 1,920-sample buffer at 16 kHz, whatever captureSamples_ is.
void VirtualAudioBackend::deliverCaptureBuffers(int n) {
  std::lock_guard lock(inputMutex_);
  for (int i = 0; i < n; ++i) {
    bool delivered = false;
    for (auto* queue : inputs_) {
      if (!queue->isRunning()) continue;
      // Each queue's nextCycle moves the shared clock to the end of its own cycle. Because
      // advanceTo only moves forward, with two queues the clock ends at the later end.
      queue->deliver(1, source_, captureSamples_);
      delivered = true;
    }
    // Time passes for a microphone nobody listens to as well.
    if (!delivered) clock_.advance(std::chrono::milliseconds(120));
  }
}

// Each running queue drops all n cycles in one call. With none running the clock moves 120 ms × n
// instead, for example 360 ms for n = 3.
void VirtualAudioBackend::dropCaptureCycles(int n) {
  std::lock_guard lock(inputMutex_);
  bool dropped = false;
  for (auto* queue : inputs_) {
    if (!queue->isRunning()) continue;
    queue->dropCycles(n, captureSamples_);
    dropped = true;
  }
  if (!dropped) clock_.advance(std::chrono::milliseconds(120) * n);
}

void VirtualAudioBackend::setCaptureSpeed(double speed) {
  std::lock_guard lock(inputMutex_);
  captureSpeed_ = speed;
  for (auto* queue : inputs_) queue->setSpeed(speed);
}

// Stopped queues are not counted, so with no queue or none running this returns true.
bool VirtualAudioBackend::captureReady() const {
  std::lock_guard lock(inputMutex_);
  for (auto* queue : inputs_)
    if (queue->isRunning() && !queue->hasEnqueuedBuffer()) return false;
  return true;
}

// Lock order here is outputMutex_, then the queue's mutex, then playedMutex_ through the sink's
// call to outputPlayed.
void VirtualAudioBackend::advanceOutput(std::chrono::nanoseconds d) {
  std::lock_guard lock(outputMutex_);
  for (auto* queue : outputs_) queue->advance(d);
}

// When keepsPlayed_ is off, nothing is stored and the lock is not taken. Samples at another rate
// go through Resampler::convert to kPlayedRate before they are appended.
void VirtualAudioBackend::appendPlayed(std::span<const std::int16_t> samples, int rate) {
  if (!keepsPlayed_) return;
  std::lock_guard lock(playedMutex_);
  if (rate == kPlayedRate) {
    played_.insert(played_.end(), samples.begin(), samples.end());
  } else {
    auto converted = Resampler::convert(samples, rate, kPlayedRate);
    played_.insert(played_.end(), converted.begin(), converted.end());
  }
}

// Only the first non-empty span after a start or a clear sets firstOutput_. It is stamped from the
// wall clock rather than the virtual host clock, and it is set even when keepsPlayed_ is off.
void VirtualAudioBackend::outputPlayed(std::span<const std::int16_t> samples, int rate) {
  if (!samples.empty()) {
    std::lock_guard lock(playedMutex_);
    if (!firstOutput_) firstOutput_ = Clock::shared().wallNow();
  }
  appendPlayed(samples, rate);
}

// Marks the size of played_ at which this queue began and forgets the earlier first output, so
// firstOutputSinceStart reports this start.
void VirtualAudioBackend::outputStarted() {
  std::lock_guard lock(playedMutex_);
  outputStart_ = played_.size();
  firstOutput_.reset();
}

std::optional<std::chrono::system_clock::time_point> VirtualAudioBackend::firstOutputSinceStart()
    const {
  std::lock_guard lock(playedMutex_);
  return firstOutput_;
}

std::vector<std::int16_t> VirtualAudioBackend::playedPcm() const {
  std::lock_guard lock(playedMutex_);
  return played_;
}

void VirtualAudioBackend::clearPlayed() {
  std::lock_guard lock(playedMutex_);
  played_.clear();
  outputStart_.reset();
  firstOutput_.reset();
}

// With no start recorded, everything is dropped. Otherwise only the samples before the marker go,
// and the marker moves to 0: if 3,000 samples were played and the queue began at 1,000, the last
// 2,000 stay and a repeat call drops nothing more.
void VirtualAudioBackend::clearPlayedBeforeOutputStart() {
  std::lock_guard lock(playedMutex_);
  if (!outputStart_) {
    played_.clear();
    firstOutput_.reset();
    return;
  }
  played_.erase(played_.begin(), played_.begin() + static_cast<std::ptrdiff_t>(*outputStart_));
  outputStart_ = 0;
}

int VirtualAudioBackend::lastOutputRate() const {
  std::lock_guard lock(outputMutex_);
  return lastOutputRate_;
}

int VirtualAudioBackend::outputQueuesCreated() const {
  std::lock_guard lock(outputMutex_);
  return outputQueuesCreated_;
}

// Reports the rate of the most recently created input queue that still exists.
int VirtualAudioBackend::inputQueueRate() const {
  std::lock_guard lock(inputMutex_);
  return inputs_.empty() ? 0 : inputs_.back()->sampleRate();
}

int VirtualAudioBackend::inputQueueCount() const {
  std::lock_guard lock(inputMutex_);
  return static_cast<int>(inputs_.size());
}

// Returns a copy, so the caller can read it while logging goes on.
std::vector<std::string> VirtualAudioBackend::callLog() const {
  std::lock_guard lock(playedMutex_);
  return log_;
}

void VirtualAudioBackend::addLog(std::string line) {
  std::lock_guard lock(playedMutex_);
  log_.push_back(std::move(line));
}

}  // namespace qn::platform::audio
