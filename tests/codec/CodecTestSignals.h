#pragma once
// Signals and measurements shared by the codec tests.
#include <cstdint>
#include <span>
#include <vector>

namespace qn::test {

std::vector<std::int16_t> sine(double hz, double seconds, double amplitude, int rate = 16000);
// The strongest frequency (1 Hz steps, 50..4000 Hz) over the middle half of the signal.
double dominantHz(std::span<const std::int16_t> pcm, int rate = 16000);
// RMS per 20 ms window, in dB (floored at 0 dB).
std::vector<double> envelope(std::span<const std::int16_t> pcm, int window = 320);
// Best Pearson correlation of two envelopes, the second shifted by 0..maxShift windows.
double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b,
                           int maxShift);
// Level in dB of each band [edges[i], edges[i+1]) Hz over the whole signal: 512-sample
// Hann windows, half overlapping, power summed per band.
std::vector<double> bandLevels(std::span<const std::int16_t> pcm, std::span<const double> edges,
                               int rate = 16000);
// Decodes a stream (up to its end byte, if any) with our decoder.
std::vector<std::int16_t> decodeStream(const std::vector<std::uint8_t>& stream);
// Our whole capture path (denoise, limiter, fixed-point encoder) over `pcm`, as a stream
// with no end byte.
std::vector<std::uint8_t> encodeStream(std::span<const std::int16_t> pcm);

}  // namespace qn::test
