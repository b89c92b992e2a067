#pragma once
// The microphone recorder. Its input queue runs while the application is active; while a
// recording is on, every captured buffer becomes Speex wideband records in a
// ThreadSafeDataBuffer (see EncodedStream.h):
//
//   capture thread: 120 ms buffer -> 20 ms frames -> denoise -> limiter -> encoder (+ pitch
//   tweak) -> "length byte + frame" appended -> delegate told -> buffer re-enqueued
//
// Everything but the capture step runs on the main thread. A stop only takes the stop time:
// buffers that began before it are still encoded, and the capture thread ends the recording
// at the first one that began at or after it (the "tail"), unless the talk button is pressed
// again first, which continues the same stream.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "Classes/AudioManagerDelegate.h"
#include "Classes/AudioQueue.h"
#include "Classes/ThreadSafeDataBuffer.h"
#include "codec/SpeexEncoderState.h"

namespace qn {

class AudioManager : public AudioQueue {
 public:
  enum State {
    kNoQueue = 0,    // creating or starting the queue failed, or stopping it failed
    kQueueIdle = 1,  // queue and buffers made, not running
    kRunning = 2,    // running, no recording: buffers go straight back
    kRecording = 3,
    kStopping = 4,  // stop time taken; earlier buffers are still encoded
  };

  explicit AudioManager(platform::audio::AudioBackend& backend);
  ~AudioManager();
  AudioManager(const AudioManager&) = delete;
  AudioManager& operator=(const AudioManager&) = delete;

  OSStatus recycle();
  [[nodiscard]] OSStatus startQueue();
  bool wakeup();
  bool startRecording();
  bool stopRecording();
  bool continueRecordingIfStopping();
  bool standby();
  void destroy();

  int state() const { return amState_.load(std::memory_order_acquire); }
  std::shared_ptr<ThreadSafeDataBuffer> getDataBuffer() const;
  int buffersWritten() const { return numBuffersWritten_.load(); }
  std::shared_ptr<AudioManagerDelegate> audioManagerDelegate() const;
  void setAudioManagerDelegate(std::shared_ptr<AudioManagerDelegate> delegate);

  // Start and end beeps play (and the start of a recording is skipped): the user default
  // "tone_when_recording", never while a screen reader speaks.
  bool shouldPlayBeepWhenRecording() const;
  void logError(OSStatus code, std::string_view message, std::string_view action);

  // The capture rate: 16 kHz, or scaled by the voice changer's speed factor.
  static int wantedSampleRate();

 private:
  void audioInputCallback(platform::audio::QueueBuffer& buffer, platform::audio::HostTime start);
  void encodeBuffer(platform::audio::QueueBuffer& buffer);
  // Tells the delegate and releases the recording; recordingMutex_ held.
  void notifyRecordingStopped();
  void disposeQueue();

  std::unique_ptr<platform::audio::InputQueue> queue_;
  bool queueCreated_ = false;
  std::atomic<int> amState_{kNoQueue};
  std::atomic<platform::audio::HostTime> stopHostTime_{0};
  platform::audio::HostTime startTimestamp_ = 0;

  // Serialises the ends of a recording (capture thread's tail, standby) against its start
  // and its continuation, so exactly one of "continue" and "end" wins.
  mutable std::recursive_mutex recordingMutex_;
  std::shared_ptr<ThreadSafeDataBuffer> dataBuffer_;
  std::shared_ptr<AudioManagerDelegate> delegate_;
  // Capture thread only while a recording runs; made before state 3 is published.
  std::unique_ptr<codec::SpeexEncoderState> speexState_;
  std::array<std::uint8_t, 1280> previousBuffer_{};  // samples short of a whole frame
  std::size_t previousBufferLength_ = 0;
  std::atomic<int> numBuffersToSkip_{0};
  std::atomic<int> numBuffersWritten_{0};
  std::atomic<int> numBytesWritten_{0};
  // When the first encoded buffer's first sample was taken (0: none yet), on the queue's
  // clock, logged against startTimestamp_ at the end: how much before the press (or, when
  // negative, after it) a message begins.
  std::atomic<platform::audio::HostTime> firstSampleTime_{0};
};

}  // namespace qn
