/*
 * Wraps a speexdsp mono resampler. The constructor builds speex state only when the rates differ,
 * so with equal rates `process` just appends the input unchanged. `process` streams a span through
 * the state in fixed stack chunks, and `convert` runs a throwaway instance over a whole signal.
 */
#include "platform/audio/Resampler.h"

#include <speex/speex_resampler.h>

namespace qn::platform::audio {

Resampler::Resampler(int inRate, int outRate) : inRate_(inRate), outRate_(outRate) {
  if (inRate != outRate) {
    int err = 0;
    state_ = speex_resampler_init(1, static_cast<spx_uint32_t>(inRate),
                                  static_cast<spx_uint32_t>(outRate), SPEEX_RESAMPLER_QUALITY_VOIP,
                                  &err);
  }
}

Resampler::~Resampler() {
  if (state_) speex_resampler_destroy(state_);
}

void Resampler::process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  if (!state_) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  std::size_t offset = 0;
  while (offset < in.size()) {
    std::int16_t chunk[1024];
    auto inLen = static_cast<spx_uint32_t>(in.size() - offset);
    spx_uint32_t outLen = sizeof chunk / sizeof chunk[0];
    // Speex overwrites inLen with the input it consumed and outLen with the output it produced, so
    // the loop advances by what was actually taken.
    speex_resampler_process_int(state_, 0, in.data() + offset, &inLen, chunk, &outLen);
    out.insert(out.end(), chunk, chunk + outLen);
    offset += inLen;
    if (inLen == 0 && outLen == 0) break;
  }
}

std::vector<std::int16_t> Resampler::convert(std::span<const std::int16_t> in, int inRate,
                                             int outRate) {
  Resampler r(inRate, outRate);
  std::vector<std::int16_t> out;
  // The reservation is the expected output plus slack: 16000 samples at 16000→48000 reserve 48064.
  out.reserve(in.size() * static_cast<std::size_t>(outRate) / static_cast<std::size_t>(inRate) +
              64);
  r.process(in, out);
  return out;
}

}  // namespace qn::platform::audio
