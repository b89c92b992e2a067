#include "platform/audio/InputSources.h"

#include <fmt/format.h>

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

std::optional<std::string> unusableSpeechRate(int rate) {
  if (rate < kLowestSpeechRate)
    return fmt::format("its sample rate of {} Hz is below the {} Hz that speech needs", rate,
                       kLowestSpeechRate);
  if (rate > kHighestFileRate)
    return fmt::format("its sample rate of {} Hz is above the highest taken, {} Hz", rate,
                       kHighestFileRate);
  return std::nullopt;
}

namespace {
// Samples of the file read at a time.
constexpr std::size_t kPiece = 2048;

// The file on its way to the queue: read a piece at a time, resampled to the queue's rate,
// with no more held than one piece's worth ahead of what the queue has taken.
struct FileStream {
  std::unique_ptr<wav::Reader> reader;
  std::unique_ptr<Resampler> resampler;
  std::vector<std::int16_t> piece = std::vector<std::int16_t>(kPiece);
  std::vector<std::int16_t> ready;  // resampled, not yet taken
  bool ended = false;

  void fill(std::span<std::int16_t> out, int rate) {
    if (!resampler || resampler->outRate() != rate) {
      // The queue's rate changed (voice changer speed): what was resampled ahead for the old
      // one, less than a piece, is dropped.
      resampler = std::make_unique<Resampler>(reader->sampleRate(), rate);
      ready.clear();
    }
    while (ready.size() < out.size() && !ended) {
      const std::size_t n = reader->read(piece);
      ended = n < piece.size();
      resampler->process(std::span(piece).first(n), ready);
    }
    const std::size_t n = std::min(out.size(), ready.size());
    std::copy_n(ready.begin(), n, out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::int16_t{0});
    ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(n));
  }
};
}  // namespace

std::optional<InputSource> fileSource(const std::filesystem::path& file,
                                      std::shared_ptr<std::atomic<bool>> finished,
                                      std::string* whyNot) {
  auto stream = std::make_shared<FileStream>();
  stream->reader = wav::Reader::open(file, whyNot);
  if (!stream->reader) return std::nullopt;
  if (auto why = unusableSpeechRate(stream->reader->sampleRate())) {
    if (whyNot) *whyNot = std::move(*why);
    return std::nullopt;
  }
  return [stream, finished](std::span<std::int16_t> out, int rate) {
    stream->fill(out, rate);
    if (finished && stream->ended && stream->ready.empty()) *finished = true;
  };
}

}  // namespace qn::platform::audio
