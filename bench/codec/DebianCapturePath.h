#pragma once
// Debian's float libspeex at the settings of our capture path (wideband, quality 4,
// complexity 2, the same speexdsp denoiser; no limiter), one 120 ms buffer at a time.
// Our fixed-point codec's API carries its own names, so both live in one program.
#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <cstdint>
#include <span>

#include "BenchSignal.h"

class DebianCapturePath {
 public:
  DebianCapturePath() {
    speex_bits_init(&bits_);
    encoder_ = speex_encoder_init(&speex_wb_mode);
    int quality = 4, complexity = 2, rate = 16000, on = 1, off = 0;
    speex_encoder_ctl(encoder_, SPEEX_SET_QUALITY, &quality);
    speex_encoder_ctl(encoder_, SPEEX_SET_COMPLEXITY, &complexity);
    speex_encoder_ctl(encoder_, SPEEX_SET_SAMPLING_RATE, &rate);
    preprocess_ = speex_preprocess_state_init(320, 16000);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  ~DebianCapturePath() {
    speex_preprocess_state_destroy(preprocess_);
    speex_encoder_destroy(encoder_);
    speex_bits_destroy(&bits_);
  }
  DebianCapturePath(const DebianCapturePath&) = delete;
  DebianCapturePath& operator=(const DebianCapturePath&) = delete;

  // Denoises and encodes the buffer's six frames in place; returns the encoded bytes.
  std::size_t encodeBuffer(std::span<std::int16_t, kBufferSamples> buffer) {
    std::size_t bytes = 0;
    for (std::size_t f = 0; f < kBufferSamples; f += 320) {
      speex_preprocess_run(preprocess_, buffer.data() + f);
      speex_bits_reset(&bits_);
      speex_encode_int(encoder_, buffer.data() + f, &bits_);
      bytes += static_cast<std::size_t>(speex_bits_write(&bits_, out_, sizeof out_ - 1));
    }
    return bytes;
  }

 private:
  SpeexBits bits_;
  void* encoder_ = nullptr;
  SpeexPreprocessState* preprocess_ = nullptr;
  char out_[128];
};
