#include "platform/audio/InputSources.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/audio/Resampler.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

InputSource silenceSource() {
  return
      [](std::span<std::int16_t> out, int) { std::fill(out.begin(), out.end(), std::int16_t{0}); };
}

InputSource sineSource(double frequencyHz, double amplitude) {
  auto phase = std::make_shared<double>(0);
  return [=](std::span<std::int16_t> out, int rate) {
    for (auto& s : out) {
      s = static_cast<std::int16_t>(std::lround(amplitude * std::sin(*phase)));
      *phase = std::fmod(*phase + 2 * std::numbers::pi * frequencyHz / rate, 2 * std::numbers::pi);
    }
  };
}

std::optional<InputSource> fileSource(const std::filesystem::path& file,
                                      std::shared_ptr<std::atomic<bool>> finished) {
  auto sound = wav::readFile(file);
  if (!sound || sound->sampleRate <= 0) return std::nullopt;
  struct State {
    wav::Sound sound;
    int rate = 0;
    std::vector<std::int16_t> converted;
    std::size_t position = 0;
  };
  auto state = std::make_shared<State>();
  state->sound = std::move(*sound);
  return [state, finished](std::span<std::int16_t> out, int rate) {
    if (state->rate != rate) {  // the queue's rate changed (voice changer speed)
      std::size_t consumedAtOldRate =
          state->rate == 0 ? 0
                           : state->position * static_cast<std::size_t>(state->sound.sampleRate) /
                                 static_cast<std::size_t>(state->rate);
      state->converted = Resampler::convert(state->sound.samples, state->sound.sampleRate, rate);
      state->position = consumedAtOldRate * static_cast<std::size_t>(rate) /
                        static_cast<std::size_t>(state->sound.sampleRate);
      state->rate = rate;
    }
    std::size_t n = std::min(
        out.size(), state->converted.size() - std::min(state->position, state->converted.size()));
    std::copy_n(state->converted.begin() + static_cast<std::ptrdiff_t>(state->position), n,
                out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::int16_t{0});
    state->position += n;
    if (finished && state->position >= state->converted.size()) *finished = true;
  };
}

}  // namespace qn::platform::audio
