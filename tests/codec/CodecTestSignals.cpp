/*
 * Builds test tones and measures decoded audio: the strongest frequency by Goertzel, a per-window
 * dB envelope, the best shifted correlation of two envelopes, and per-band levels from a
 * Hann-windowed DFT. It also wraps the encoder and decoder in a stream of length-prefixed records,
 * the layout the codec tests parse.
 */
#include "CodecTestSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "codec/SpeexDecoderState.h"
#include "codec/SpeexEncoderState.h"

namespace qn::test {

std::vector<std::int16_t> sine(double hz, double seconds, double amplitude, int rate) {
  // The length is truncated: 1.0 s at 16,000 Hz gives 16,000 samples.
  std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::int16_t>(std::lround(
        amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate)));
  }
  return out;
}

double dominantHz(std::span<const std::int16_t> pcm, int rate) {
  // Only the middle half is measured: for 16,000 samples, that is indices 4000 to 11999.
  std::size_t begin = pcm.size() / 4, end = pcm.size() * 3 / 4;
  double bestHz = 0, bestPower = -1;
  for (int hz = 50; hz <= 4000; ++hz) {
    // Goertzel: the power of one frequency.
    double w = 2 * std::numbers::pi * hz / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (std::size_t i = begin; i < end; ++i) {
      double s0 = pcm[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // This is the squared magnitude at hz after the recurrence over the span.
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // The strict comparison keeps the lower frequency on a tie.
    if (power > bestPower) bestPower = power, bestHz = hz;
  }
  return bestHz;
}

std::vector<double> envelope(std::span<const std::int16_t> pcm, int window) {
  std::vector<double> out;
  // Whole windows only: 16,000 samples in 320-sample windows give 50 values, and a partial tail is
  // dropped.
  for (std::size_t i = 0; i + static_cast<std::size_t>(window) <= pcm.size();
       i += static_cast<std::size_t>(window)) {
    double sum = 0;
    for (int k = 0; k < window; ++k)
      sum += double(pcm[i + static_cast<std::size_t>(k)]) * pcm[i + static_cast<std::size_t>(k)];
    // The 1e-9 keeps log10 off zero. Silence would give about −90 dB and is floored at 0, while a
    // steady RMS of 7,000 gives about 76.9 dB.
    out.push_back(std::max(0.0, 10 * std::log10(sum / window + 1e-9)));
  }
  return out;
}

double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b,
                           int maxShift) {
  double best = -1;
  for (int shift = 0; shift <= maxShift; ++shift) {
    // n is the overlap once b is shifted. The inner min keeps the subtraction from wrapping when
    // the shift exceeds b's length.
    std::size_t n =
        std::min(a.size(), b.size() - std::min(b.size(), static_cast<std::size_t>(shift)));
    // With no shift giving two points, -1 is returned.
    if (n < 2) continue;
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) ma += a[i], mb += b[i + static_cast<std::size_t>(shift)];
    ma /= static_cast<double>(n), mb /= static_cast<double>(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double da = a[i] - ma, db = b[i + static_cast<std::size_t>(shift)] - mb;
      sab += da * db, saa += da * da, sbb += db * db;
    }
    best = std::max(best, sab / std::sqrt(saa * sbb));
  }
  return best;
}

std::vector<double> bandLevels(std::span<const std::int16_t> pcm, std::span<const double> edges,
                               int rate) {
  // 512 samples at 16 kHz puts DFT bins 31.25 Hz apart.
  constexpr std::size_t kWindow = 512;
  std::vector<double> cosines(kWindow), sines(kWindow), hann(kWindow);
  for (std::size_t n = 0; n < kWindow; ++n) {
    const double phase = 2 * std::numbers::pi * static_cast<double>(n) / kWindow;
    cosines[n] = std::cos(phase), sines[n] = std::sin(phase), hann[n] = 0.5 - 0.5 * cosines[n];
  }
  std::vector<double> power(edges.size() - 1, 0.0), windowed(kWindow);
  // Windows advance by 256 samples, half their length, and a final partial window is skipped.
  for (std::size_t start = 0; start + kWindow <= pcm.size(); start += kWindow / 2) {
    for (std::size_t n = 0; n < kWindow; ++n) windowed[n] = pcm[start + n] * hann[n];
    for (std::size_t k = 1; k < kWindow / 2; ++k) {
      const double hz = static_cast<double>(k) * rate / kWindow;
      // upper_bound minus one picks the band i with edges[i] ≤ hz < edges[i+1]. With edges {300,
      // 1000, 4000}, a bin at 1000 Hz falls in band 1, while bins below 300 or at 4000 and above
      // are skipped.
      const auto band = std::upper_bound(edges.begin(), edges.end(), hz) - edges.begin() - 1;
      if (band < 0 || band >= static_cast<std::ptrdiff_t>(power.size())) continue;
      double re = 0, im = 0;
      for (std::size_t n = 0; n < kWindow; ++n) {
        // k·n reduced modulo 512 indexes the one precomputed cycle of cosines and sines for every
        // bin.
        const std::size_t turn = (k * n) % kWindow;
        re += windowed[n] * cosines[turn];
        im -= windowed[n] * sines[turn];
      }
      power[static_cast<std::size_t>(band)] += re * re + im * im;
    }
  }
  for (double& p : power) p = 10 * std::log10(p + 1e-9);
  return power;
}

std::vector<std::int16_t> decodeStream(const std::vector<std::uint8_t>& stream) {
  codec::SpeexDecoderState decoder;
  std::vector<std::int16_t> pcm;
  std::vector<std::int16_t> frame(320);
  // Each record is a length byte followed by that many bytes, and a zero length byte ends the
  // stream. Every record decodes to a 320-sample frame.
  for (std::size_t p = 0; p < stream.size() && stream[p] != 0; p += 1 + stream[p]) {
    decoder.decodeFrame(std::span(stream.data() + p + 1, stream[p]), frame);
    pcm.insert(pcm.end(), frame.begin(), frame.end());
  }
  return pcm;
}

std::vector<std::uint8_t> encodeStream(std::span<const std::int16_t> pcm) {
  codec::SpeexEncoderState encoder;
  std::vector<std::uint8_t> stream;
  // One record fits a length byte plus up to 127 bytes.
  std::array<std::uint8_t, 128> record;
  std::vector<std::int16_t> frame(static_cast<std::size_t>(encoder.frameSize()));
  // Only whole encoder frames are encoded, so a partial tail of pcm is dropped.
  for (std::size_t i = 0; i + frame.size() <= pcm.size(); i += frame.size()) {
    std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(i), frame.size(), frame.begin());
    std::size_t n = encoder.encodeFrame(frame, record);
    stream.insert(stream.end(), record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return stream;
}

}  // namespace qn::test
