#pragma once
// A fixed-ratio resampler for 16-bit mono samples (speexdsp), for devices and files whose
// rate differs from the queue's.
#include <cstdint>
#include <span>
#include <vector>

struct SpeexResamplerState_;

namespace qn::platform::audio {

class Resampler {
 public:
  Resampler(int inRate, int outRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the resampled `in` to `out`.
  void process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  int inRate() const { return inRate_; }
  int outRate() const { return outRate_; }

  // A whole signal at once, for files.
  static std::vector<std::int16_t> convert(std::span<const std::int16_t> in, int inRate,
                                           int outRate);

 private:
  int inRate_, outRate_;
  SpeexResamplerState_* state_ = nullptr;
};

}  // namespace qn::platform::audio
