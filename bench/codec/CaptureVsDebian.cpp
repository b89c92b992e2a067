// Our capture path and Debian's float libspeex on the same 120 ms buffers, taking turns
// buffer by buffer (and which goes first) so both see the same machine load. Reports each
// one's thread CPU time per buffer, their ratio (ours / Debian's) and our real-time factor.
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>

#include "BenchSignal.h"
#include "DebianCapturePath.h"
#include "codec/SpeexEncoderState.h"

namespace {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t encodeOurs(qn::codec::SpeexEncoderState& encoder,
                       std::span<std::int16_t, kBufferSamples> buffer) {
  std::array<std::uint8_t, 128> record;
  std::size_t bytes = 0;
  for (std::size_t f = 0; f < kBufferSamples; f += 320) {
    bytes += encoder.encodeFrame(std::span(buffer.data() + f, 320), record);
  }
  return bytes;
}

}  // namespace

static void BM_CapturePathVsDebian(benchmark::State& state) {
  auto signal = benchSignal(kBufferSamples * 50);
  qn::codec::SpeexEncoderState ours;
  DebianCapturePath debian;
  std::array<std::int16_t, kBufferSamples> ourBuffer, debianBuffer;
  std::size_t at = 0, bytes = 0;
  double ourSeconds = 0, debianSeconds = 0;
  bool oursFirst = true;
  auto timeOurs = [&] {
    const double start = threadCpuSeconds();
    bytes += encodeOurs(ours, ourBuffer);
    ourSeconds += threadCpuSeconds() - start;
  };
  auto timeDebian = [&] {
    const double start = threadCpuSeconds();
    bytes += debian.encodeBuffer(debianBuffer);
    debianSeconds += threadCpuSeconds() - start;
  };
  for (auto _ : state) {
    const auto from = signal.begin() + static_cast<std::ptrdiff_t>(at);
    std::copy_n(from, kBufferSamples, ourBuffer.begin());
    std::copy_n(from, kBufferSamples, debianBuffer.begin());
    at = (at + kBufferSamples) % signal.size();
    if (oursFirst) {
      timeOurs();
      timeDebian();
    } else {
      timeDebian();
      timeOurs();
    }
    oursFirst = !oursFirst;
  }
  benchmark::DoNotOptimize(bytes);
  const auto buffers = static_cast<double>(state.iterations());
  state.counters["ours_us"] = ourSeconds / buffers * 1e6;
  state.counters["debian_us"] = debianSeconds / buffers * 1e6;
  state.counters["cpu_ratio"] = ourSeconds / debianSeconds;
  state.counters["ours_x_realtime"] = buffers * kBufferSeconds / ourSeconds;
}
BENCHMARK(BM_CapturePathVsDebian)->MinTime(3);
