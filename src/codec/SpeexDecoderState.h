#pragma once
// The codec state of one playback or export: a bit buffer and the float wideband
// decoder. One decoder decodes a whole stream in order, since frames carry state.
#include <cstdint>
#include <span>

#include <speex/speex_bits.h>

namespace qn::codec {

class SpeexDecoderState {
 public:
  SpeexDecoderState();
  ~SpeexDecoderState();
  SpeexDecoderState(const SpeexDecoderState&) = delete;
  SpeexDecoderState& operator=(const SpeexDecoderState&) = delete;

  int frameSize() const { return frameSize_; }  // samples: 320

  // Decodes one frame into frameSize() samples. A corrupt frame (outside bytes) gives
  // silence, never stale or uninitialised samples; answers false then.
  bool decodeFrame(std::span<const std::uint8_t> frame, std::span<std::int16_t> out);

 private:
  SpeexBits bits_;
  void* decoder_ = nullptr;
  int frameSize_ = 0;
};

}  // namespace qn::codec
