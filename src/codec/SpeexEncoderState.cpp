#include "codec/SpeexEncoderState.h"

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include "codec/AudioLimiter.h"
#include "codec/EncodedStream.h"
#include "codec/tweak_pitch.h"

namespace qn::codec {

SpeexEncoderState::SpeexEncoderState() {
  speex_bits_init(&bits_);
  encoder_ = speex_encoder_init(&speex_wb_mode);
  speex_encoder_ctl(encoder_, SPEEX_GET_FRAME_SIZE, &frameSize_);
  int quality = 4;
  speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
  // The stream is labelled 16 kHz even when the voice changer captures at another rate.
  int rate = kDefaultSampleRate;
  speex_encoder_ctl(encoder_, SPEEX_SET_SAMPLING_RATE, &rate);
  sp_tweak_t tweak;
  int complexity = speex_get_tweak_params(&tweak)->enabled ? 5 : 2;
  speex_encoder_ctl(encoder_, SPEEX_SET_COMPLEXITY, &complexity);

  preprocess_ = speex_preprocess_state_init(frameSize_, kDefaultSampleRate);
  int on = 1, off = 0;
  float agcLevel = 8000;  // unused while AGC is off; the control takes a float
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
  speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
}

SpeexEncoderState::~SpeexEncoderState() {
  speex_bits_destroy(&bits_);
  speex_encoder_destroy(encoder_);
  speex_preprocess_state_destroy(preprocess_);
}

std::size_t SpeexEncoderState::encodeFrame(std::span<std::int16_t> frame,
                                           std::array<std::uint8_t, 128>& record) {
  speex_preprocess_run(preprocess_, frame.data());
  audio_limiter(frame.data(), frameSize_);
  // A fresh bit buffer per frame makes every frame start on a byte boundary.
  speex_bits_reset(&bits_);
  speex_encode_int(encoder_, frame.data(), &bits_);
  int n = speex_bits_write(&bits_, reinterpret_cast<char*>(record.data() + 1), kMaxFrameBytes);
  record[0] = static_cast<std::uint8_t>(n);
  return static_cast<std::size_t>(n) + 1;
}

}  // namespace qn::codec
