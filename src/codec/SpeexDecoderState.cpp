/*
 * Wraps one Speex wideband decoder and its bit buffer, created together and freed together, and
 * decodes frames in stream order.
 */
#include "codec/SpeexDecoderState.h"

#include <algorithm>

#include <speex/speex.h>

namespace qn::codec {

SpeexDecoderState::SpeexDecoderState() {
  speex_bits_init(&bits_);
  decoder_ = speex_decoder_init(&speex_wb_mode);
  speex_decoder_ctl(decoder_, SPEEX_GET_FRAME_SIZE, &frameSize_);
}

SpeexDecoderState::~SpeexDecoderState() {
  speex_bits_destroy(&bits_);
  speex_decoder_destroy(decoder_);
}

bool SpeexDecoderState::decodeFrame(std::span<const std::uint8_t> frame,
                                    std::span<std::int16_t> out) {
  speex_bits_read_from(&bits_, reinterpret_cast<const char*>(frame.data()),
                       static_cast<int>(frame.size()));
  // The size check runs first, so a short out span is never decoded into; either failure
  // zero-fills the whole span.
  if (out.size() < static_cast<std::size_t>(frameSize_) ||
      speex_decode_int(decoder_, &bits_, out.data()) != 0) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return false;
  }
  return true;
}

}  // namespace qn::codec
