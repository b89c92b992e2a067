#include "platform/audio/PortAudioSoundPlayer.h"

#include <portaudio.h>

#include <fmt/format.h>

#include "platform/Log.h"
#include "platform/audio/PortAudioLibrary.h"
#include "platform/audio/Resampler.h"

namespace qn::platform::audio {

PortAudioSoundPlayer::PortAudioSoundPlayer(RunLoop& loop) : loop_(loop) {}

PortAudioSoundPlayer::~PortAudioSoundPlayer() {
  *alive_ = false;
  loop_.cancelTimer(idleCheck_);
}

void PortAudioSoundPlayer::play(const wav::Sound& sound, float volume) {
  auto failure = startStream();
  report(failure);
  if (failure) return;
  std::vector<std::int16_t> samples =
      sound.sampleRate == rate_ ? sound.samples
                                : Resampler::convert(sound.samples, sound.sampleRate, rate_);
  for (auto& s : samples) s = static_cast<std::int16_t>(s * volume);
  const auto length =
      std::chrono::nanoseconds(static_cast<std::int64_t>(samples.size()) * 1'000'000'000 / rate_);
  rt_->mixer.add(std::move(samples));
  checkedAt_ = {};
  stopWhenIdle(length + latency_);
}

std::optional<std::string> PortAudioSoundPlayer::startStream() {
  if (stream_ && stream_->lost()) stream_.reset();  // never used again
  if (!stream_) {
    if (auto failure = openStream()) return failure;
  }
  if (PaError err = stream_->start(); err != paNoError)
    return fmt::format("the speaker failed: {}", Pa_GetErrorText(err));
  return std::nullopt;
}

std::optional<std::string> PortAudioSoundPlayer::openStream() {
  try {
    // The device's own rate: a sound server takes nothing else, and every sound is resampled
    // to it once, as it is added.
    int rate = 0;
    stream_ = std::make_unique<portaudio::Stream>(
        portaudio::Direction::Output, rate, portaudio::Latency::High,
        reinterpret_cast<PaStreamCallback*>(&onAudio), rt_);
    rate_ = rate;
  } catch (const std::exception& e) {
    return e.what();
  }
  latency_ = std::chrono::nanoseconds(static_cast<std::int64_t>(stream_->outputLatency() * 1e9));
  return std::nullopt;
}

void PortAudioSoundPlayer::stopWhenIdle(std::chrono::nanoseconds after) {
  // A little more than the sound and the device's buffer: its last sample has been heard.
  loop_.cancelTimer(idleCheck_);
  const auto delay = std::chrono::duration_cast<Duration>(after) + std::chrono::milliseconds(50);
  idleCheck_ = loop_.postAfter(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    auto a = alive.lock();
    if (!a || !*a) return;
    if (!stream_) return;
    // A stream that started late, or a longer sound added earlier, is still playing, unless
    // the stream no longer calls back.
    if (rt_->mixer.playing() && !stream_->lost()) {
      const auto now = std::chrono::steady_clock::now();
      const auto callbacks = rt_->callbacks.load(std::memory_order_acquire);
      if (checkedAt_ == std::chrono::steady_clock::time_point{} || callbacks != checkedCallbacks_) {
        checkedCallbacks_ = callbacks;
        checkedAt_ = now;
      } else if (now - checkedAt_ >= kStallLimit) {
        qn::log("Short sounds: no sound went out for {} s; the sound device stopped",
                std::chrono::duration_cast<std::chrono::seconds>(kStallLimit).count());
        stream_->declareLost();
        stream_.reset();  // closed once the device answers again
        return;
      }
      return stopWhenIdle(std::chrono::milliseconds(100));
    }
    stream_->stop(false);
    // Closed too after a while without sounds: an open stream costs its sound server a
    // connection and its ports for as long as it is open.
    idleCheck_ = loop_.postAfter(std::chrono::duration_cast<Duration>(kCloseAfter),
                                 [this, alive = std::weak_ptr<bool>(alive_)] {
                                   if (auto still = alive.lock(); still && *still) stream_.reset();
                                 });
  });
}

void PortAudioSoundPlayer::report(const std::optional<std::string>& failure) {
  if (!failure) {
    failureReported_ = false;
    return;
  }
  if (failureReported_) return;
  failureReported_ = true;
  qn::log("Short sound not played: {}", *failure);
}

int PortAudioSoundPlayer::onAudio(const void*, void* out, unsigned long frames, const void*,
                                  unsigned long, void* user) {
  auto* rt = static_cast<Realtime*>(user);
  rt->mixer.mix(std::span(static_cast<std::int16_t*>(out), frames));
  rt->callbacks.fetch_add(1, std::memory_order_release);
  return paContinue;
}

}  // namespace qn::platform::audio
