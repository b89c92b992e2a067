/*
 * Records the microphone through a platform input queue and encodes it into a
 * ThreadSafeDataBuffer. recycle() makes the queue and its buffers at the wanted rate, wakeup()
 * starts it, startRecording() creates the stream and encoder before publishing kRecording, and the
 * capture callback encodes each buffer while the state says so. stopRecording() only stores a stop
 * time; the callback ends the recording at the first buffer that begins at or after it, through
 * notifyRecordingStopped(). amState_ and stopHostTime_ are atomics shared with the capture thread,
 * and recordingMutex_ makes exactly one of continuing and ending a recording take effect.
 */
#include "Classes/AudioManager.h"

#include <cstring>

#include "Classes/AudioSession.h"
#include "Classes/UserDefaultsKeys.h"
#include "codec/tweak_pitch.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace audio = platform::audio;

namespace {
constexpr int kBuffersToSkipForBeep = 4;  // 480 ms at 16 kHz: keeps the start beep out
constexpr std::size_t kStreamCapacity = 2048;
// Labels this class's queue errors in reportQueueError.
constexpr std::string_view kOwner = "AudioManager";
constexpr std::string_view kCategory = "record";
}  // namespace

// A failed construction leaves state kNoQueue; wakeup() tries to make the queue again.
AudioManager::AudioManager(audio::AudioBackend& backend) : AudioQueue(backend) {
  recycle();
}

AudioManager::~AudioManager() {
  destroy();
}

// With the pitch tweak enabled and a speed factor of 1.5, capture runs at 24000 Hz; a disabled
// tweak or a factor of 0 or less gives 16000.
int AudioManager::wantedSampleRate() {
  sp_tweak_t tweak;
  speex_get_tweak_params(&tweak);
  if (tweak.enabled && tweak.speedFactor > 0) return static_cast<int>(tweak.speedFactor * 16000);
  return 16000;
}

AudioManager::OSStatus AudioManager::recycle() {
  // Set before the queue is made so the queue is created at this rate; wakeup() later compares
  // against it.
  dataFormat_.sampleRate = wantedSampleRate();
  OSStatus status = audio::kNoErr;
  queue_ = backend_.newInputQueue(
      dataFormat_, [this](audio::QueueBuffer& b, audio::HostTime t) { audioInputCallback(b, t); },
      status);
  // Allocation stops at the first failing buffer.
  for (std::size_t i = 0; queue_ && status == audio::kNoErr && i < buffers_.size(); ++i) {
    status = queue_->allocateBuffer(audio::kQueueBufferBytes, buffers_[i]);
  }
  // A backend that returns no queue without an error status is still reported as a failure.
  if (!queue_ && status == audio::kNoErr) status = audio::kErrInvalidQueue;
  logError(status, "Could not recycle AudioManager", "recycle");
  queueCreated_ = status == audio::kNoErr;
  // On any failure the partial queue is dropped, and its buffers with it, leaving kNoQueue.
  if (!queueCreated_) queue_.reset();
  amState_ = queueCreated_ ? kQueueIdle : kNoQueue;
  return status;
}

AudioManager::OSStatus AudioManager::startQueue() {
  if (!queue_) return audio::kErrInvalidQueue;
  // A queue started with a buffer missing would capture with gaps: report the failure so the
  // caller makes the queue again.
  for (auto* buffer : buffers_) {
    OSStatus status = queue_->enqueueBuffer(*buffer);
    if (status != audio::kNoErr) return status;
  }
  // The queue is started only after all buffers are enqueued.
  return queue_->start();
}

// A no-op when no queue exists; otherwise the queue is stopped before being freed, and buffers_ is
// nulled because the queue owned those buffers.
void AudioManager::disposeQueue() {
  if (!queueCreated_) return;
  queue_->stopImmediately();
  queue_.reset();  // frees its buffers
  buffers_.fill(nullptr);
  queueCreated_ = false;
}

bool AudioManager::wakeup() {
  QN_CHECK_MAIN_THREAD();
  int wanted = wantedSampleRate();
  // A change of the voice changer's speed factor changes the wanted rate, and the queue must be
  // rebuilt at the new rate.
  if (dataFormat_.sampleRate != 0 && dataFormat_.sampleRate != wanted) {
    // End a running recording properly first, so its upload is told.
    standby();
    disposeQueue();
  }
  if (!queueCreated_) recycle();
  // Only an idle queue is started; when already running or recording nothing changes, so a second
  // wakeup() is harmless.
  if (state() == kQueueIdle) {
    OSStatus status = startQueue();
    if (status != audio::kNoErr) {
      // One retry with a freshly made queue and buffers before giving up.
      destroy();
      recycle();
      status = startQueue();
    }
    amState_ = status == audio::kNoErr ? kRunning : kNoQueue;
    if (status != audio::kNoErr) {
      logError(status, "Could not initialize audio recording session", "wakeup");
      destroy();
    }
  }
  return state() == kRunning;
}

// Only starts from kRunning: a call while recording or stopping returns false.
bool AudioManager::startRecording() {
  QN_CHECK_MAIN_THREAD();
  wakeup();
  // Cleared before the state check, so a stale stop time cannot end the new recording at its first
  // buffer.
  stopHostTime_ = 0;
  if (state() != kRunning) return false;
  OSStatus status = queue_->currentHostTime(startTimestamp_);
  if (status != audio::kNoErr) {
    logError(status, "Getting current time", "gettime");
    return false;
  }
  std::lock_guard lock(recordingMutex_);
  // With the start beep, the first 4 captured buffers are dropped rather than encoded.
  numBuffersToSkip_ = shouldPlayBeepWhenRecording() ? kBuffersToSkipForBeep : 0;
  dataBuffer_ = std::make_shared<ThreadSafeDataBuffer>(kStreamCapacity);
  previousBufferLength_ = 0;
  numBuffersWritten_ = 0;
  numBytesWritten_ = 0;
  firstSampleTime_ = 0;
  speexState_ = std::make_unique<codec::SpeexEncoderState>();
  // Published last with release order: the capture thread that reads kRecording with acquire also
  // sees the new stream, encoder and counters.
  amState_.store(kRecording, std::memory_order_release);
  return true;
}

bool AudioManager::stopRecording() {
  QN_CHECK_MAIN_THREAD();
  // When not recording, reports success only if a stop is already pending.
  if (state() != kRecording) return state() == kStopping;
  audio::HostTime now = 0;
  OSStatus status = queue_->currentHostTime(now);
  logError(status, "Error when stopping recording", "stop");
  if (status != audio::kNoErr) {
    // The queue still runs: let the capture thread end the recording at its next buffer
    // rather than free the codec and stream under it.
    qn::log("Trying again to stop recording");
    // A stop time of 1 makes the next buffer of any start time end the recording, since start + 1
    // < 1 never holds.
    now = 1;
  }
  // Once a Bluetooth route was seen, the tail after the release is not recorded.
  stopHostTime_.store(AudioSession::wasBluetoothRouteEnabled() ? 1 : now,
                      std::memory_order_release);
  amState_.store(kStopping, std::memory_order_release);
  return true;
}

// Clears the stop time under the lock and moves kStopping back to kRecording, so the same stream
// continues; if the capture thread already ended the recording, the state is kRunning and false is
// returned.
bool AudioManager::continueRecordingIfStopping() {
  QN_CHECK_MAIN_THREAD();
  std::lock_guard lock(recordingMutex_);
  stopHostTime_ = 0;
  int expected = kStopping;
  amState_.compare_exchange_strong(expected, kRecording, std::memory_order_acq_rel);
  return state() == kRecording;
}

// Turns a recording into a pending stop, stops the queue, and ends the recording here if the
// capture thread has not; returns true only when the queue ends idle.
bool AudioManager::standby() {
  QN_CHECK_MAIN_THREAD();
  stopRecording();
  int st = state();
  if (st == kRunning || st == kStopping) {
    OSStatus status = queue_ ? queue_->stopImmediately() : audio::kErrInvalidQueue;
    {
      std::lock_guard lock(recordingMutex_);
      // Re-checked under the lock because the capture thread may already have ended the recording;
      // either way the delegate is told once.
      if (state() == kStopping || state() == kRecording) notifyRecordingStopped();
    }
    // A queue that refused to stop is treated as lost (kNoQueue), so wakeup() makes a new one.
    amState_ = status == audio::kNoErr ? kQueueIdle : kNoQueue;
  }
  return state() == kQueueIdle;
}

void AudioManager::destroy() {
  standby();
  disposeQueue();
}

// Returned as a shared_ptr copy taken under the lock, so the stream outlives a concurrent end of
// the recording.
std::shared_ptr<ThreadSafeDataBuffer> AudioManager::getDataBuffer() const {
  std::lock_guard lock(recordingMutex_);
  return dataBuffer_;
}

std::shared_ptr<AudioManagerDelegate> AudioManager::audioManagerDelegate() const {
  std::lock_guard lock(recordingMutex_);
  return delegate_;
}

void AudioManager::setAudioManagerDelegate(std::shared_ptr<AudioManagerDelegate> delegate) {
  std::lock_guard lock(recordingMutex_);
  delegate_ = std::move(delegate);
}

bool AudioManager::shouldPlayBeepWhenRecording() const {
  // A screen reader turns the beep off, whatever the user default.
  if (backend_.screenReaderRunning()) return false;
  return UserDefaults::standard().boolForKey(kToneWhenRecordingKey);
}

void AudioManager::logError(OSStatus code, std::string_view message, std::string_view action) {
  reportQueueError(kOwner, kCategory, code, message, action);
}

// kRunning is set first, so the capture thread stops encoding into the stream and encoder released
// below.
void AudioManager::notifyRecordingStopped() {
  amState_.store(kRunning, std::memory_order_release);
  if (const audio::HostTime first = firstSampleTime_.load(); first != 0) {
    // The host time difference is divided by 1e6 to give milliseconds: a press at 5,000,000,000
    // and a first sample at 4,880,000,000 give 120 ms.
    const double beforeMs =
        (static_cast<double>(startTimestamp_) - static_cast<double>(first)) / 1e6;
    qn::log(
        "AudioManager: recording ended after {} buffers; its first sample was taken {:.0f} ms "
        "before the start",
        numBuffersWritten_.load(), beforeMs);
  }
  // The delegate is called before the stream is released, so it can still read the finished
  // stream; clearing delegate_ afterwards means each recording needs its delegate set again.
  if (auto delegate = delegate_) delegate->audioManagerFinishedRecording(*this);
  speexState_.reset();
  dataBuffer_.reset();
  stopHostTime_ = 0;
  delegate_.reset();
}

void AudioManager::audioInputCallback(audio::QueueBuffer& buffer, audio::HostTime start) {
  int st = state();
  audio::HostTime stop = stopHostTime_.load(std::memory_order_acquire);
  // Ends at a buffer starting at or after stop - 1: with stop 1000, a buffer starting at 998 is
  // still encoded and one starting at 999 ends the recording.
  if (st == kStopping && stop != 0 && !(start + 1 < stop)) {
    std::lock_guard lock(recordingMutex_);
    // Re-checked under the lock: a continuation may have won meanwhile.
    stop = stopHostTime_.load(std::memory_order_acquire);
    if (state() == kStopping && stop != 0 && !(start + 1 < stop)) notifyRecordingStopped();
  } else if ((st != kRecording && st != kStopping) || buffer.byteSize == 0 ||
             numBuffersToSkip_ > 0) {
    if (numBuffersToSkip_ > 0) --numBuffersToSkip_;
  } else {
    // The first encoded buffer's start is kept to log how far the recording began before the
    // press.
    if (numBuffersWritten_ == 0) firstSampleTime_ = start;
    encodeBuffer(buffer);
  }
  // Refused only for a buffer of another queue; this one came from the queue's own callback.
  (void)queue_->enqueueBuffer(buffer);
}

void AudioManager::encodeBuffer(audio::QueueBuffer& buffer) {
  // Samples are 16-bit, so a 320-sample frame is 640 bytes.
  const auto frameBytes = static_cast<std::ptrdiff_t>(speexState_->frameSize()) * 2;
  // An odd trailing byte is dropped, so no half sample is carried over.
  const auto length = static_cast<std::ptrdiff_t>(buffer.byteSize & ~1u);
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.audioData);
  // A negative start marks the leftover bytes of the previous buffer: the first frame is completed
  // by appending the start of this buffer to them.
  std::ptrdiff_t p = -static_cast<std::ptrdiff_t>(previousBufferLength_);
  // Receives one encoded frame; encodeFrame returns how many of its bytes to append.
  std::array<std::uint8_t, 128> record;
  std::size_t written = 0;
  // Tracing a 3840-byte buffer with 640-byte frames and 200 leftover bytes: p begins at -200, the
  // completed frame moves it to 440, frames at 440 to 3000 follow, and p stops at 3640 with 200
  // bytes left over.
  while (p + frameBytes <= length) {
    std::uint8_t* frame = bytes + p;
    if (p < 0) {
      std::memcpy(previousBuffer_.data() + previousBufferLength_, bytes,
                  static_cast<std::size_t>(frameBytes + p));
      frame = previousBuffer_.data();
    }
    auto samples =
        std::span(reinterpret_cast<std::int16_t*>(frame), static_cast<std::size_t>(frameBytes / 2));
    std::size_t n = speexState_->encodeFrame(samples, record);
    dataBuffer_->appendBytes(record.data(), n);
    p += frameBytes;
    written += n;
  }
  // The delegate is told once per buffer, even when no frame was completed.
  if (auto delegate = audioManagerDelegate()) delegate->audioManagerRecordedData(*this);
  ++numBuffersWritten_;
  numBytesWritten_ += static_cast<int>(written);
  // Keep the samples short of a whole frame, in order, for the next buffer.
  if (p < 0) {
    std::memcpy(previousBuffer_.data() + previousBufferLength_, bytes,
                static_cast<std::size_t>(length));
    previousBufferLength_ += static_cast<std::size_t>(length);
  } else {
    previousBufferLength_ = static_cast<std::size_t>(length - p);
    std::memcpy(previousBuffer_.data(), bytes + p, previousBufferLength_);
  }
}

}  // namespace qn
