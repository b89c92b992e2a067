#pragma once
// A single-producer, single-consumer ring of samples: the realtime audio callback on one
// side, a normal thread on the other, with no lock and no allocation after construction.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace qn::platform::audio {

class SampleRing {
 public:
  explicit SampleRing(std::size_t capacity) : data_(capacity) {}

  std::size_t readable() const {
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed);
  }
  std::size_t writable() const {
    return data_.size() -
           (written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }

  // Producer: copies what fits; returns how many samples were taken.
  std::size_t write(std::span<const std::int16_t> in) {
    std::size_t n = std::min(in.size(), writable());
    std::size_t w = written_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) data_[(w + i) % data_.size()] = in[i];
    written_.store(w + n, std::memory_order_release);
    return n;
  }

  // Consumer: copies what is there; returns how many samples were read.
  std::size_t read(std::span<std::int16_t> out) {
    std::size_t n = std::min(out.size(), readable());
    std::size_t r = read_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) out[i] = data_[(r + i) % data_.size()];
    read_.store(r + n, std::memory_order_release);
    return n;
  }

  // Samples ever written / read: positions that never wrap in practice (64-bit).
  std::uint64_t totalWritten() const { return written_.load(std::memory_order_acquire); }
  std::uint64_t totalRead() const { return read_.load(std::memory_order_acquire); }

 private:
  std::vector<std::int16_t> data_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> read_{0};
};

}  // namespace qn::platform::audio
