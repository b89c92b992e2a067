#pragma once
// The input of every codec benchmark: a voiced tone with noise, 16 kHz, 120 ms buffers.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

inline std::vector<std::int16_t> benchSignal(std::size_t samples) {
  std::vector<std::int16_t> out(samples);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0, 600);
  for (std::size_t i = 0; i < samples; ++i) {
    double t = static_cast<double>(i) / 16000;
    out[i] =
        static_cast<std::int16_t>(5000 * std::sin(2 * std::numbers::pi * 180 * t) +
                                  2000 * std::sin(2 * std::numbers::pi * 720 * t) + noise(rng));
  }
  return out;
}

inline constexpr std::size_t kBufferSamples = 1920;  // 120 ms at 16 kHz
inline constexpr double kBufferSeconds = 0.12;

// How many times faster than real time the loop begun at `loopStart` processed its buffers:
// a plain multiple (a rate counter would print it with a "/s" it does not have).
inline void reportRealtimeMultiple(benchmark::State& state,
                                   std::chrono::steady_clock::time_point loopStart) {
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - loopStart;
  state.counters["x_realtime"] =
      static_cast<double>(state.iterations()) * kBufferSeconds / took.count();
}
