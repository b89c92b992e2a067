// Our capture path per 120 ms buffer (denoise + limiter + fixed-point encode of six frames)
// and our decoder, reported as multiples of real time ("x_realtime").
#include <benchmark/benchmark.h>

#include "BenchArgs.h"
#include "BenchSignal.h"
#include "codec/SpeexDecoderState.h"
#include "codec/SpeexEncoderState.h"

// Each iteration copies the next 1920 samples (120 ms) out of a 96,000-sample signal (50 buffers)
// and encodes them as six 320-sample frames of 20 ms, so one iteration is one capture buffer.
static void BM_CapturePath(benchmark::State& state) {
  auto signal = benchSignal(kBufferSamples * 50);
  qn::codec::SpeexEncoderState encoder;
  std::array<std::uint8_t, 128> record;
  std::vector<std::int16_t> buffer(kBufferSamples);
  std::size_t at = 0, bytes = 0;
  const auto loopStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(at), kBufferSamples, buffer.begin());
    // After 50 buffers this wraps: 50 × 1920 = 96,000, and 96,000 % 96,000 = 0, so every copy
    // stays inside the signal.
    at = (at + kBufferSamples) % signal.size();
    for (std::size_t f = 0; f < kBufferSamples; f += 320) {
      bytes += encoder.encodeFrame(std::span(buffer.data() + f, 320), record);
    }
  }
  // Keeps the byte count in use so the encode calls cannot be dropped as unused.
  benchmark::DoNotOptimize(bytes);
  reportRealtimeMultiple(state, loopStart);
}
BENCHMARK(BM_CapturePath);

static void BM_Decode(benchmark::State& state) {
  auto signal = benchSignal(kBufferSamples * 50);
  std::vector<std::vector<std::uint8_t>> frames;
  {
    qn::codec::SpeexEncoderState encoder;
    std::array<std::uint8_t, 128> record;
    // Encodes the 96,000-sample signal once, before timing, into 96,000 / 320 = 300 frames; the
    // test stops before a tail shorter than 320 samples.
    for (std::size_t f = 0; f + 320 <= signal.size(); f += 320) {
      std::size_t n = encoder.encodeFrame(std::span(signal.data() + f, 320), record);
      // Keeps record bytes 1 to n-1 of each frame; byte 0 is left out of what the decoder is
      // given.
      frames.emplace_back(record.begin() + 1, record.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  qn::codec::SpeexDecoderState decoder;
  std::vector<std::int16_t> pcm(320);
  std::size_t i = 0;
  const auto loopStart = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Six frames per iteration match one 120 ms buffer, so x_realtime reads the same as for the
    // capture path; i cycles through all 300 frames.
    for (int f = 0; f < 6; ++f, i = (i + 1) % frames.size()) decoder.decodeFrame(frames[i], pcm);
    benchmark::DoNotOptimize(pcm.data());
  }
  reportRealtimeMultiple(state, loopStart);
}
BENCHMARK(BM_Decode);

int main(int argc, char** argv) {
  // The first lines of the report say what is measured and against what.
  benchmark::AddCustomContext(
      "measures",
      "our capture path per 120 ms buffer and our decoder, as multiples of real time "
      "(x_realtime), against Debian's float libspeex at the same settings");
  benchmark::Initialize(&argc, argv);
  // Initialize has taken out the flags it knows, so anything left in argv is refused with status
  // 2.
  qn::bench::refuseUnknownArguments(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
