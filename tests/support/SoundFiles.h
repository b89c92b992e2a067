#pragma once
// Sound files of every sample encoding a user might hand over, made with libsndfile, and the
// level to compare what comes out of them with.
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <span>
#include <vector>

namespace qn::test {

struct SoundFormat {
  const char* name;
  int format;  // SF_FORMAT_*: container | encoding
  int sampleRate;
  int channels;
};

// The encodings and layouts people record with: each is read as the same tone.
inline constexpr SoundFormat kSoundFormats[] = {
    {"16-bit 16 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1},
    {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1},
    {"64-bit float", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 16000, 1},
    {"8-bit unsigned", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 16000, 1},
    {"24-bit 48 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
    {"16-bit stereo 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2},
    {"32-bit float stereo 48 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2},
    {"A-law 8 kHz", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1},
};

// A 400 Hz tone of `peak` (full scale 1.0) on every channel; false when it cannot be written.
inline bool writeTone(const std::filesystem::path& file, const SoundFormat& f, double peak,
                      double seconds) {
  SF_INFO info{};
  info.samplerate = f.sampleRate;
  info.channels = f.channels;
  info.format = f.format;
  SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!sf) return false;
  const auto frames = static_cast<std::size_t>(seconds * f.sampleRate);
  std::vector<double> samples;
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < f.channels; ++c)
      samples.push_back(
          peak * std::sin(2 * std::numbers::pi * 400.0 * static_cast<double>(i) / f.sampleRate));
  const auto n = static_cast<sf_count_t>(frames);
  const bool written = sf_writef_double(sf, samples.data(), n) == n;
  return sf_close(sf) == 0 && written;
}

// Root mean square of 16-bit samples, full scale 1.0.
inline double rmsLevel(std::span<const std::int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (auto s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size())) / 32768.0;
}

}  // namespace qn::test
