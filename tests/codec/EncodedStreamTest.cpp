/*
 * Checks two sides of the encoded stream: the playback rate read from a content type, and the
 * records the encoder writes. The limiter level is global and carries over between calls, so it is
 * reset before encoding.
 */
#include <gtest/gtest.h>

#include "CodecTestSignals.h"
#include "codec/AudioLimiter.h"
#include "codec/EncodedStream.h"

namespace {

using qn::codec::parseSampleRate;

// The rate is the number after the last hyphen. Values 8000 through 48000 are taken, a parameter
// after ";" is ignored, and bare digits count. Anything out of range, malformed or absent falls
// back to 16000.
TEST(EncodedStreamTest, ContentTypeNamesThePlaybackRate) {
  struct Case {
    std::optional<std::string_view> type;
    int rate;
  } cases[] = {
      {qn::codec::kSpeexContentType, 16000},
      {"application/x-speex-f1-wb-8000", 8000},
      {"application/x-speex-f1-wb-11313; charset=binary", 11313},
      {"application/x-speex-f1-wb-48000", 48000},
      {"application/x-speex-f1-wb-48001", 16000},
      {"application/x-speex-f1-wb-3999", 16000},
      {"application/x-speex-f1-wb-80x0", 16000},
      {"application/x-speex-f1-wb-", 16000},
      {"8000", 8000},
      {"", 16000},
      {std::nullopt, 16000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseSampleRate(c.type), c.rate) << (c.type ? *c.type : "none");
}

// The records our encoder writes: a length byte of 1..127, then that many bytes, one record
// per 20 ms, and no end byte (the sending side appends it).
TEST(EncodedStreamTest, EncoderWritesOneRecordPerFrame) {
  // The limiter level persists across calls, so it is reset before encoding.
  qn::codec::setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
  for (double amplitude : {0.0, 3000.0, 32767.0}) {
    auto pcm = qn::test::sine(300, 1.0, amplitude);
    auto stream = qn::test::encodeStream(pcm);
    std::size_t p = 0;
    int frames = 0;
    while (p < stream.size()) {
      int n = stream[p];
      ASSERT_GE(n, 1) << "at " << p;
      ASSERT_LE(n, qn::codec::kMaxFrameBytes);
      ASSERT_LE(p + 1 + static_cast<std::size_t>(n), stream.size()) << "record runs past the data";
      p += 1 + static_cast<std::size_t>(n);
      ++frames;
    }
    // One second at 16 kHz in 20 ms frames is 50 records, and that holds for silence, a medium
    // tone and full scale alike.
    EXPECT_EQ(frames, 50) << amplitude;
  }
}

}  // namespace
