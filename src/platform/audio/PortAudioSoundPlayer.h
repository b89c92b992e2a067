#pragma once
// Short sounds (alert tones, recording beeps) on one long-lived output stream at the device's
// own rate, mixed over one another; a message playing on the output queue's stream mixes with
// them in the sound server. No thread of its own: the stream is opened by a sound that finds
// none, started by each sound that finds it stopped, stopped on the main loop once every sound
// has ended, and closed kCloseAfter later unless another sound came. A speaker that cannot be
// opened or started is logged once, until it works again. A callback stream, never a blocking one:
// PortAudio's JACK host API emulates blocking writes with frames of two floats whatever the format,
// and overruns a 16-bit mono stream's buffers.
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/audio/SoundMixer.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

namespace portaudio {
class Stream;
}

class PortAudioSoundPlayer {
 public:
  // How long a sound may go without a callback before its stream counts as lost.
  static constexpr auto kStallLimit = std::chrono::seconds(2);
  // How long the stream stays open after the last sound: the tones of a burst of messages
  // and the beeps around a recording find it open.
  static constexpr auto kCloseAfter = std::chrono::seconds(10);

  explicit PortAudioSoundPlayer(RunLoop& loop);
  ~PortAudioSoundPlayer();
  PortAudioSoundPlayer(const PortAudioSoundPlayer&) = delete;
  PortAudioSoundPlayer& operator=(const PortAudioSoundPlayer&) = delete;

  // Main loop.
  void play(const wav::Sound& sound, float volume);

 private:
  // What the realtime callback touches: kept for as long as PortAudio may call it.
  struct Realtime {
    SoundMixer mixer;
    std::atomic<std::uint64_t> callbacks{0};
  };
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  // Opens the stream when needed and starts it; the reason when it cannot.
  std::optional<std::string> startStream();
  std::optional<std::string> openStream();
  void stopWhenIdle(std::chrono::nanoseconds after);
  void report(const std::optional<std::string>& failure);

  RunLoop& loop_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Realtime> rt_ = std::make_shared<Realtime>();
  std::unique_ptr<portaudio::Stream> stream_;
  int rate_ = 0;
  // The callbacks counted at the last idle check that found a sound still playing, and when.
  std::uint64_t checkedCallbacks_ = 0;
  std::chrono::steady_clock::time_point checkedAt_{};
  std::chrono::nanoseconds latency_{};
  RunLoop::TimerId idleCheck_ = 0;
  bool failureReported_ = false;
};

}  // namespace qn::platform::audio
