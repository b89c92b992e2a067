#pragma once
// Plays one encoded stream at a time: frames are decoded straight into the output queue's
// buffers as it asks for them (on the main loop), and when the last buffer has played the
// notification handed in at the start is posted. Also turns a stored stream into a WAV file
// and loads the alert sounds.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Classes/AudioQueue.h"
#include "codec/SpeexDecoderState.h"
#include "platform/NotificationCenter.h"

namespace qn {

class AudioPlayer : public AudioQueue {
 public:
  using Bytes = std::vector<std::uint8_t>;
  enum State { kNoQueue = 0, kTornDown = 1, kReady = 2, kPlaying = 5 };

  explicit AudioPlayer(platform::audio::AudioBackend& backend);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  bool recycle();
  void destroy();
  void setSampleRate(int rate);
  int sampleRate() const { return sampleRate_; }

  bool startPlayback(std::shared_ptr<const Bytes> data, std::optional<Notification> notification);
  bool pause();
  bool resume();
  void cancelPlayback();
  bool isPlaying() const;
  bool isPlayingOrPaused() const { return queuePaused_ || isPlaying(); }
  int state() const { return amState_.load(); }
  const std::optional<Notification>& notificationAfterPlayback() const {
    return notificationAfterPlayback_;
  }
  void setNotificationAfterPlayback(std::optional<Notification> n) {
    notificationAfterPlayback_ = std::move(n);
  }
  bool isOtherAudioPlaying();
  void logError(OSStatus code, std::string_view message, std::string_view action);

  // A stream as a 16-bit mono WAV file at the content type's rate, built in memory; none
  // when it cannot be written.
  static std::optional<Bytes> convertAudioData(const Bytes& data,
                                               std::optional<std::string_view> contentType);

 private:
  void audioOutputCallback(platform::audio::QueueBuffer& buffer);
  void stopPlayQueue(bool immediate);
  void playBackIsRunningStateChanged();
  void scheduleFinishedNotification();
  void sendFinishedNotification(std::uint64_t generation);
  void releaseStream();

  std::unique_ptr<platform::audio::OutputQueue> queue_;
  bool queueCreated_ = false;
  std::atomic<int> amState_{kNoQueue};
  int sampleRate_ = 16000;
  std::shared_ptr<const Bytes> dataBuffer_;
  std::unique_ptr<codec::SpeexDecoderState> speexState_;
  std::size_t numBytesWritten_ = 0;  // read position in the stream
  int numBuffersWritten_ = 0;        // frames decoded
  bool queueStarted_ = false, queuePaused_ = false;
  std::optional<Notification> notificationAfterPlayback_;
  // Each playback has its own number, so a late end of a cancelled one cannot end the next.
  std::uint64_t generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Makes a system sound of the bundle resource `name` (".caf", else ".aif"); leaves `id`
// alone when neither file exists.
void loadSound(platform::audio::SystemSounds& sounds, std::string_view name,
               platform::audio::SystemSoundID& id);

}  // namespace qn
