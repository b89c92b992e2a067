// Proves the encoder we link carries the pitch hook: with the tweak on, the lags the
// (unchanged) decoder of our codec build unpacks are the tweaked ones.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <speex/speex.h>

#include "CodecTestSignals.h"
#include "codec/tweak_pitch.h"

namespace {
std::vector<int> unpackedLags;
}

// The decoder's lag unpacking, wrapped by the linker (-Wl,--wrap) to record each lag.
extern "C" {
void __real_pitch_unquant_3tap(short exc[], int exc_out[], int start, int end, short pitch_coef,
                               const void* par, int nsf, int* pitch_val, short* gain_val,
                               void* bits, char* stack, int lost, int subframe_offset,
                               short last_pitch_gain, int cdbk_offset);
void __wrap_pitch_unquant_3tap(short exc[], int exc_out[], int start, int end, short pitch_coef,
                               const void* par, int nsf, int* pitch_val, short* gain_val,
                               void* bits, char* stack, int lost, int subframe_offset,
                               short last_pitch_gain, int cdbk_offset) {
  __real_pitch_unquant_3tap(exc, exc_out, start, end, pitch_coef, par, nsf, pitch_val, gain_val,
                            bits, stack, lost, subframe_offset, last_pitch_gain, cdbk_offset);
  unpackedLags.push_back(*pitch_val);
}
}

namespace {

// Decodes with the fixed-point build's own decoder, the one whose unpacking is wrapped (the
// product plays messages with the float build).
std::vector<int> decodedLags(const std::vector<std::uint8_t>& stream) {
  unpackedLags.clear();
  SpeexBits bits;
  speex_bits_init(&bits);
  void* decoder = speex_decoder_init(&speex_wb_mode);
  std::vector<short> frame(320);
  for (std::size_t p = 0; p < stream.size() && stream[p] != 0; p += 1 + stream[p]) {
    speex_bits_read_from(&bits, reinterpret_cast<const char*>(stream.data() + p + 1), stream[p]);
    speex_decode_int(decoder, &bits, frame.data());
  }
  speex_decoder_destroy(decoder);
  speex_bits_destroy(&bits);
  return unpackedLags;
}

TEST(SpeexHookTest, TweakedLagsReachTheDecoder) {
  auto voice = qn::test::sine(200, 1.0, 8000);

  sp_tweak_t off{};
  speex_set_tweak_params(&off);
  auto plainLags = decodedLags(qn::test::encodeStream(voice));
  ASSERT_EQ(plainLags.size(), 200u);  // 4 low-band subframes per frame
  int inMonotoneRange = 0;
  for (int lag : plainLags) inMonotoneRange += lag == 72 || lag == 73;
  EXPECT_LT(inMonotoneRange, 20) << "a 200 Hz voice has lags near 40/80, not 72";

  sp_tweak_t monotone{.enabled = 1, .monotone = 1.0f};
  speex_set_tweak_params(&monotone);
  tweak_pitch_set_fraction(0);
  auto lags = decodedLags(qn::test::encodeStream(voice));
  speex_set_tweak_params(&off);
  ASSERT_EQ(lags.size(), 200u);
  // The very first subframe has no past to search and packs the lowest lag untweaked.
  int tweaked = 0;
  for (int lag : lags) tweaked += lag == 72 || lag == 73;
  EXPECT_GE(tweaked, 199);
}

}  // namespace
