// The capture path and decoding with Debian's float libspeex at our settings, for comparison.
#include <benchmark/benchmark.h>

#include <array>

#include "BenchSignal.h"
#include "DebianCapturePath.h"

// encodeBuffer denoises and encodes the buffer in place, so each iteration must copy fresh samples
// from the signal before it is passed in.
static void BM_DebianCapturePath(benchmark::State& state) {
  auto signal = benchSignal(kBufferSamples * 50);
  DebianCapturePath capture;
  std::array<std::int16_t, kBufferSamples> buffer;
  std::size_t at = 0, bytes = 0;
  const auto loopStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(at), kBufferSamples, buffer.begin());
    at = (at + kBufferSamples) % signal.size();
    bytes += capture.encodeBuffer(buffer);
  }
  benchmark::DoNotOptimize(bytes);
  reportRealtimeMultiple(state, loopStart);
}
BENCHMARK(BM_DebianCapturePath);

static void BM_DebianDecode(benchmark::State& state) {
  auto signal = benchSignal(kBufferSamples * 50);
  SpeexBits bits;
  speex_bits_init(&bits);
  // This encoder sets only quality and complexity; unlike DebianCapturePath, no sampling rate and
  // no denoiser are set.
  void* enc = speex_encoder_init(&speex_wb_mode);
  int quality = 4, complexity = 2;
  speex_encoder_ctl(enc, SPEEX_SET_QUALITY, &quality);
  speex_encoder_ctl(enc, SPEEX_SET_COMPLEXITY, &complexity);
  std::vector<std::vector<char>> frames;
  char out[128];
  for (std::size_t f = 0; f + 320 <= signal.size(); f += 320) {
    speex_bits_reset(&bits);
    speex_encode_int(enc, signal.data() + f, &bits);
    // At most 127 bytes are written per frame, and each frame keeps only its n bytes.
    int n = speex_bits_write(&bits, out, 127);
    frames.emplace_back(out, out + n);
  }
  void* dec = speex_decoder_init(&speex_wb_mode);
  std::vector<std::int16_t> pcm(320);
  std::size_t i = 0;
  const auto loopStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int f = 0; f < 6; ++f, i = (i + 1) % frames.size()) {
      // The bits struct used for encoding is reused here; each frame is loaded into it afresh
      // before being decoded.
      speex_bits_read_from(&bits, frames[i].data(), static_cast<int>(frames[i].size()));
      speex_decode_int(dec, &bits, pcm.data());
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  reportRealtimeMultiple(state, loopStart);
  // The decoder, encoder and bits are freed only after the timed loop and its report.
  speex_decoder_destroy(dec);
  speex_encoder_destroy(enc);
  speex_bits_destroy(&bits);
}
BENCHMARK(BM_DebianDecode);
