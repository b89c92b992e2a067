// A spoken sentence through the capture path (resampler, denoiser, gain normaliser,
// encoder) and the decoder, band by band, against a plain Speex round trip at the same
// settings. The gain normaliser follows a 2 ms window and decays fast, so it raises the
// quiet frames of "s" and "x" far more than the vowels around them: that lift in 4-8 kHz is
// its doing, and the rest of the path must add nothing to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <speex/speex.h>

#include "CodecTestSignals.h"
#include "codec/AudioLimiter.h"
#include "codec/tweak_pitch.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/Wav.h"

namespace {

namespace fs = std::filesystem;

constexpr std::array<double, 6> kEdgesHz = {0, 1000, 2000, 4000, 6000, 8000};
constexpr const char* kBandNames[] = {"0-1 kHz", "1-2 kHz", "2-4 kHz", "4-6 kHz", "6-8 kHz"};
constexpr int kFrame = 320;

// Wideband, quality 4, complexity 2: the recorder's settings, nothing before the encoder.
std::vector<std::int16_t> plainSpeexRoundTrip(std::span<const std::int16_t> pcm) {
  SpeexBits bits;
  speex_bits_init(&bits);
  char packed[200];
  void* encoder = speex_encoder_init(&speex_wb_mode);
  void* decoder = speex_decoder_init(&speex_wb_mode);
  int quality = 4, complexity = 2;
  speex_encoder_ctl(encoder, SPEEX_SET_QUALITY, &quality);
  speex_encoder_ctl(encoder, SPEEX_SET_COMPLEXITY, &complexity);
  std::vector<std::int16_t> out, frame(kFrame), decoded(kFrame);
  for (std::size_t i = 0; i + kFrame <= pcm.size(); i += kFrame) {
    std::copy_n(pcm.begin() + static_cast<std::ptrdiff_t>(i), kFrame, frame.begin());
    speex_bits_reset(&bits);
    speex_encode_int(encoder, frame.data(), &bits);
    const int bytes = speex_bits_write(&bits, packed, sizeof packed);
    speex_bits_read_from(&bits, packed, bytes);
    speex_decode_int(decoder, &bits, decoded.data());
    out.insert(out.end(), decoded.begin(), decoded.end());
  }
  speex_encoder_destroy(encoder);
  speex_decoder_destroy(decoder);
  speex_bits_destroy(&bits);
  return out;
}

// The gain normaliser alone, frame by frame as the recorder runs it.
std::vector<std::int16_t> normalised(std::span<const std::int16_t> pcm) {
  qn::codec::setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
  std::vector<std::int16_t> out(pcm.begin(), pcm.end());
  for (std::size_t i = 0; i + kFrame <= out.size(); i += kFrame)
    qn::codec::audio_limiter(out.data() + i, kFrame);
  return out;
}

class SpeechBandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sp_tweak_t off{};
    speex_set_tweak_params(&off);
    qn::codec::setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
    dir_ = fs::temp_directory_path() / ("ombrel-speech-bands-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The sentence as espeak-ng says it (22,050 Hz), brought to 16 kHz as the microphone's
  // file is.
  std::vector<std::int16_t> spoken(const std::string& text) {
    const auto wav = dir_ / "spoken.wav";
    const std::string command = "espeak-ng -w '" + wav.string() + "' '" + text + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "espeak-ng (scripts/setup installs it)";
    auto sound = qn::platform::audio::wav::readFile(wav);
    if (!sound) return {};
    return qn::platform::audio::Resampler::convert(sound->samples, sound->sampleRate, 16000);
  }

  fs::path dir_;
};

TEST_F(SpeechBandsTest, OnlyTheGainNormaliserLiftsTheSibilants) {
  const auto speech = spoken("The quick brown fox jumps over the lazy dog.");
  ASSERT_GT(speech.size(), 16000u);

  const auto input = qn::test::bandLevels(speech, kEdgesHz);
  const auto plain = qn::test::bandLevels(plainSpeexRoundTrip(speech), kEdgesHz);
  // What the Speex round trip does to the gain normaliser's output: the expected result.
  const auto normalisedOnly =
      qn::test::bandLevels(plainSpeexRoundTrip(normalised(speech)), kEdgesHz);
  qn::codec::setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
  const auto wholePath =
      qn::test::bandLevels(qn::test::decodeStream(qn::test::encodeStream(speech)), kEdgesHz);

  for (std::size_t b = 0; b < input.size(); ++b) {
    SCOPED_TRACE(kBandNames[b]);
    EXPECT_NEAR(plain[b], input[b], 3.0) << "a plain round trip keeps every band";
    EXPECT_NEAR(wholePath[b], normalisedOnly[b], 2.0)
        << "denoiser, encoder settings and decoder add nothing to the normaliser's change";
  }
  // The lift of the upper bands against the lowest one, beyond the plain round trip's.
  auto tilt = [&](const std::vector<double>& levels, std::size_t b) {
    return (levels[b] - levels[0]) - (plain[b] - plain[0]);
  };
  EXPECT_GT(tilt(normalisedOnly, 3), 6.0) << "4-6 kHz raised by the normaliser";
  EXPECT_GT(tilt(normalisedOnly, 4), 6.0) << "6-8 kHz raised by the normaliser";
  EXPECT_LT(std::abs(tilt(normalisedOnly, 1)), 3.0) << "1-2 kHz, the vowels, about as they were";
}

}  // namespace
