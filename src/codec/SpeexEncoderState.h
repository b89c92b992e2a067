#pragma once
// The codec state of one recording: the Speex bit buffer, the wideband encoder (fixed point,
// with the pitch hook) and the speexdsp preprocessor that denoises each frame first.
#include <array>
#include <cstdint>
#include <span>

#include <speex/speex_bits.h>

struct SpeexPreprocessState_;

namespace qn::codec {

class SpeexEncoderState {
 public:
  // Complexity 5 while the voice changer is on (a better pitch search to tweak), else 2.
  SpeexEncoderState();
  ~SpeexEncoderState();
  SpeexEncoderState(const SpeexEncoderState&) = delete;
  SpeexEncoderState& operator=(const SpeexEncoderState&) = delete;

  int frameSize() const { return frameSize_; }  // samples: 320 for wideband

  // Denoises, limits and encodes one frame of frameSize() samples, all in place, and writes
  // the stream record (length byte, then the frame) into `record`. Returns the record's size.
  std::size_t encodeFrame(std::span<std::int16_t> frame, std::array<std::uint8_t, 128>& record);

 private:
  SpeexBits bits_;
  void* encoder_ = nullptr;
  SpeexPreprocessState_* preprocess_ = nullptr;
  int frameSize_ = 0;
};

}  // namespace qn::codec
