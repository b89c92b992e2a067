#pragma once
// Short sounds (alert tones, recording beeps) on one long-lived output stream at the device's
// own rate, mixed over one another; a message playing on the output queue's stream mixes with
// them in the sound server. No thread of its own: the stream is opened with the first sound,
// started by each sound that finds it stopped, and stopped on the main loop once every sound
// has ended. A speaker that cannot be opened or started is logged once, until it works again.
// A callback stream, never a blocking one: PortAudio's JACK host API emulates blocking writes
// with frames of two floats whatever the format, and overruns a 16-bit mono stream's buffers.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/audio/SoundMixer.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

class PortAudioSoundPlayer {
 public:
  explicit PortAudioSoundPlayer(RunLoop& loop);
  ~PortAudioSoundPlayer();
  PortAudioSoundPlayer(const PortAudioSoundPlayer&) = delete;
  PortAudioSoundPlayer& operator=(const PortAudioSoundPlayer&) = delete;

  // Main loop.
  void play(const wav::Sound& sound, float volume);

 private:
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  // Opens the stream when needed and starts it; the reason when it cannot.
  std::optional<std::string> startStream();
  std::optional<std::string> openStream();
  void stopWhenIdle(std::chrono::nanoseconds after);
  void report(const std::optional<std::string>& failure);

  RunLoop& loop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  SoundMixer mixer_;
  void* stream_ = nullptr;  // PaStream
  int rate_ = 0;
  std::chrono::nanoseconds latency_{};
  RunLoop::TimerId idleCheck_ = 0;
  bool failureReported_ = false;
};

}  // namespace qn::platform::audio
