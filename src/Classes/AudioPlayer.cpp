/*
 * Plays a stream of length-prefixed Speex frames through a platform output queue. startPlayback()
 * primes every buffer by calling audioOutputCallback() directly, then starts the queue; each
 * callback decodes frames until the buffer is full or the stream ends, and re-enqueues the buffer
 * while the queue is started. When a callback fills nothing, the queue is stopped; its running
 * listener then schedules the finished notification on the main run loop. generation_ and the
 * alive_ flag make that delayed step ignore an older playback or a destroyed player, and
 * sendFinishedNotification() returns the state to kReady. convertAudioData() decodes a stream to
 * WAV, and loadSound() registers a system sound file.
 */
#include "Classes/AudioPlayer.h"

#include <cstdlib>

#include <fmt/format.h>

#include "Operations/ReportErrorOperation.h"
#include "codec/EncodedStream.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/audio/Wav.h"

namespace qn {

namespace audio = platform::audio;

namespace {
constexpr std::string_view kOwner = "AudioPlayer";
constexpr std::string_view kCategory = "playback";
// Bytes of one decoded frame of 16-bit samples.
constexpr std::size_t kFrameBytes = codec::kFrameSamples * 2;
}  // namespace

AudioPlayer::AudioPlayer(audio::AudioBackend& backend) : AudioQueue(backend) {
  recycle();
}

AudioPlayer::~AudioPlayer() {
  *alive_ = false;
  destroy();
}

bool AudioPlayer::recycle() {
  // Cancels only when playing, so a recycle during playback does not leave a stream on the
  // replaced queue.
  cancelPlayback();
  dataFormat_.sampleRate = sampleRate_;
  OSStatus status = audio::kNoErr;
  queue_ = backend_.newOutputQueue(
      dataFormat_, [this](audio::QueueBuffer& b) { audioOutputCallback(b); }, status);
  // The listener drives the finished notification when the queue stops running.
  if (queue_) queue_->setRunningListener([this] { playBackIsRunningStateChanged(); });
  for (std::size_t i = 0; queue_ && status == audio::kNoErr && i < buffers_.size(); ++i) {
    status = queue_->allocateBuffer(audio::kQueueBufferBytes, buffers_[i]);
  }
  if (!queue_ && status == audio::kNoErr) status = audio::kErrInvalidQueue;
  logError(status, "Could not recycle AudioPlayer", "recycle");
  queueCreated_ = status == audio::kNoErr;
  if (!queueCreated_) queue_.reset();
  amState_ = queueCreated_ ? kReady : kNoQueue;
  return queueCreated_;
}

void AudioPlayer::destroy() {
  if (!queueCreated_) return;
  OSStatus status = queue_->stop(true);
  // The listener is removed before the queue is freed.
  queue_->setRunningListener({});
  queue_.reset();
  buffers_.fill(nullptr);
  queueCreated_ = false;
  queueStarted_ = queuePaused_ = false;
  releaseStream();
  logError(status, "Could not destroy AudioPlayer", "destroy");
  // kTornDown only after a clean stop; a failed stop leaves kNoQueue.
  amState_ = status == audio::kNoErr ? kTornDown : kNoQueue;
}

void AudioPlayer::setSampleRate(int rate) {
  // The queue is rebuilt only when the rate changes, since the queue's format carries the rate.
  if (rate == sampleRate_) return;
  destroy();
  sampleRate_ = rate;
  recycle();
}

bool AudioPlayer::startPlayback(std::shared_ptr<const Bytes> data,
                                std::optional<Notification> notification) {
  QN_CHECK_MAIN_THREAD();
  if (queuePaused_) {
    reportNonFatal("AudioPlayer: Could not start playback, queue paused");
    return false;
  }
  // Empty data is refused without touching the stored notification.
  if (!data || data->empty()) return false;
  if (!queueCreated_) recycle();
  notificationAfterPlayback_ = std::move(notification);
  if (state() != kReady) return false;

  // Any finished notification still pending from an earlier playback now carries a stale
  // generation and is dropped.
  ++generation_;
  dataBuffer_ = std::move(data);
  numBytesWritten_ = 0;
  numBuffersWritten_ = 0;
  speexState_ = std::make_unique<codec::SpeexDecoderState>();
  // Set before priming, so the priming calls enqueue their filled buffers.
  queueStarted_ = true;
  for (auto* buffer : buffers_) {
    // Priming stops once a callback has consumed and released the whole stream.
    if (!dataBuffer_) break;
    audioOutputCallback(*buffer);
  }
  if (numBuffersWritten_ == 0) {
    // Nothing to play: leave the queue stopped (a running idle queue would count as playing).
    queueStarted_ = false;
    releaseStream();
    scheduleFinishedNotification();
    return true;
  }
  OSStatus status = queue_->start();
  if (status != audio::kNoErr) {
    logError(status, "Starting playback", "start");
    queueStarted_ = false;
    releaseStream();
    return false;
  }
  amState_ = kPlaying;
  return true;
}

void AudioPlayer::audioOutputCallback(audio::QueueBuffer& buffer) {
  std::uint32_t filled = 0;
  auto* out = reinterpret_cast<std::int16_t*>(buffer.audioData);
  // Each record is a length byte followed by that many encoded bytes.
  while (dataBuffer_ && filled + kFrameBytes <= buffer.capacity) {
    const Bytes& stream = *dataBuffer_;
    std::size_t n = stream[numBytesWritten_];
    numBytesWritten_ += 1;
    auto* frameOut = out + filled / 2;
    // With stream [3, a, b, c, 0]: after the frame, the length byte 0 at index 4 gives 5 + 0 >= 5,
    // ending cleanly; [3, a, b, c] gives 1 + 3 >= 4 at the first record, so it is treated as
    // truncated.
    if (numBytesWritten_ + n >= stream.size()) {
      // The frame would reach the last byte: no end byte follows it, or it is cut off.
      releaseStream();
      if (n != 0) {
        qn::log("AudioPlayer: Truncated message");
        // 20 ms of noise marks the cut.
        for (std::size_t i = 0; i < codec::kFrameSamples; ++i)
          frameOut[i] = static_cast<std::int16_t>(std::rand());
        numBytesWritten_ += n;
        ++numBuffersWritten_;
        filled += kFrameBytes;
      }
      break;
    }
    // A zero-length record is skipped without producing samples.
    if (n != 0) {
      speexState_->decodeFrame(std::span(stream.data() + numBytesWritten_, n),
                               std::span(frameOut, codec::kFrameSamples));
      numBytesWritten_ += n;
      ++numBuffersWritten_;
      filled += kFrameBytes;
    }
  }
  // Enqueued only while started, so a callback arriving after a stop leaves the buffer out of the
  // queue.
  if (filled > 0 && queueStarted_) {
    buffer.byteSize = filled;
    OSStatus status = queue_->enqueueBuffer(buffer);
    if (status != audio::kNoErr) {
      reportNonFatal(fmt::format("AudioPlayer: Error while playing: {}", status));
      stopPlayQueue(false);
    }
    return;
  }
  // Nothing was filled: the stream is over, so the queue is stopped without discarding buffers
  // already queued; a paused queue is left as it is.
  if (!queuePaused_) stopPlayQueue(false);
}

void AudioPlayer::stopPlayQueue(bool immediate) {
  if (queueStarted_) {
    queueStarted_ = false;
    OSStatus status = queue_->stop(immediate);
    if (status != audio::kNoErr)
      reportNonFatal(fmt::format("AudioPlayer: Play queue not stopped ({})", status));
  }
  releaseStream();
}

void AudioPlayer::releaseStream() {
  speexState_.reset();
  dataBuffer_.reset();
}

void AudioPlayer::playBackIsRunningStateChanged() {
  // Only the end of a started playback schedules the notification.
  if (state() == kPlaying && !isPlayingOrPaused()) scheduleFinishedNotification();
}

void AudioPlayer::scheduleFinishedNotification() {
  // Captures the current generation and only a weak reference to the alive flag.
  RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
    if (auto a = alive.lock(); a && *a) sendFinishedNotification(generation);
  });
}

void AudioPlayer::sendFinishedNotification(std::uint64_t generation) {
  if (generation != generation_) return;  // a newer playback has begun since
  amState_ = kReady;
  if (!notificationAfterPlayback_) return;
  Notification n = std::move(*notificationAfterPlayback_);
  notificationAfterPlayback_.reset();
  NotificationCenter::defaultCenter().postOnMainThread(std::move(n));
}

// The state stays kPlaying while paused; queuePaused_ alone marks the pause.
bool AudioPlayer::pause() {
  QN_CHECK_MAIN_THREAD();
  if (state() != kPlaying || queuePaused_) return false;
  queuePaused_ = true;
  logError(queue_->pause(), "AudioPlayer: Pausing playback", "pause");
  return true;
}

bool AudioPlayer::resume() {
  QN_CHECK_MAIN_THREAD();
  if (state() != kPlaying || !queuePaused_) return false;
  queuePaused_ = false;
  logError(queue_->start(), "AudioPlayer: Resuming playback", "resume");
  return true;
}

void AudioPlayer::cancelPlayback() {
  QN_CHECK_MAIN_THREAD();
  if (state() != kPlaying) return;
  queuePaused_ = false;
  queueStarted_ = false;
  logError(queue_->stop(true), "Canceling playback", "cancel");
  releaseStream();
  // Ready at once, so a playback started in the same turn is not refused; the notification
  // (unless the caller took it away) still follows on the next turn.
  amState_ = kReady;
  scheduleFinishedNotification();
}

bool AudioPlayer::isPlaying() const {
  // True while the queue reports running, whether or not a message is loaded.
  return queue_ && queue_->isRunning();
}

bool AudioPlayer::isOtherAudioPlaying() {
  return backend_.session().otherAudioPlaying();
}

void AudioPlayer::logError(OSStatus code, std::string_view message, std::string_view action) {
  reportQueueError(kOwner, kCategory, code, message, action);
}

std::optional<AudioPlayer::Bytes> AudioPlayer::convertAudioData(
    const Bytes& data, std::optional<std::string_view> contentType) {
  // The WAV is written at the rate named by the content type.
  int rate = codec::parseSampleRate(contentType);
  audio::wav::Writer writer;
  auto fail = [&writer] {
    reportNonFatal(fmt::format("Error encoding audio: {} ({})", writer.error(), audio::kErrFile));
    return std::nullopt;
  };
  if (!writer.open(rate)) return fail();
  codec::SpeexDecoderState decoder;
  std::array<std::int16_t, codec::kFrameSamples> frame;
  std::size_t p = 0;
  while (p < data.size()) {
    std::size_t n = data[p];
    // Decoding stops at the end marker or at a record whose length runs past the data: a 5-byte
    // record at offset 10 of 14 bytes needs 16 and ends the loop.
    if (n == codec::kEndOfStream || p + 1 + n > data.size()) break;
    decoder.decodeFrame(std::span(data.data() + p + 1, n), frame);
    if (!writer.write(frame)) return fail();
    p += 1 + n;
  }
  // A stream that ends without an end marker still yields the frames decoded so far.
  return writer.finish();
}

void loadSound(audio::SystemSounds& sounds, std::string_view name, audio::SystemSoundID& id) {
  // The .caf file is tried first, then .aif; when neither exists, nothing is reported and `id` is
  // left unchanged.
  auto base = Config::shared().resourceDir() / std::string(name);
  std::filesystem::path file = base;
  file += ".caf";
  if (!std::filesystem::exists(file)) {
    file = base;
    file += ".aif";
    if (!std::filesystem::exists(file)) return;
  }
  audio::OSStatus status = sounds.create(file, id);
  if (status != audio::kNoErr)
    reportNonFatal(fmt::format("Error loading sound {}: {}", name, status));
}

}  // namespace qn
