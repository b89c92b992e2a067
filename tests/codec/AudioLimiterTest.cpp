#include <gtest/gtest.h>

#include <vector>

#include "codec/AudioLimiter.h"

namespace {

using qn::codec::audio_limiter;
using qn::codec::audioLimiterLevel;
using qn::codec::setAudioLimiterLevel;

TEST(AudioLimiterTest, SilenceStaysSilentWhileTheLevelDecaysToTheFloor) {
  setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
  std::vector<std::int16_t> silence(320, 0);
  int samples = 0;
  while (audioLimiterLevel() > qn::codec::kLimiterFloor && samples < 20000) {
    audio_limiter(silence.data(), 1);
    ++samples;
  }
  // 3 per sample from 25,000 down to 768: about half a second at 16 kHz.
  EXPECT_EQ(samples, (25000 - 768 + 2) / 3);
  audio_limiter(silence.data(), static_cast<int>(silence.size()));
  for (auto s : silence) ASSERT_EQ(s, 0);
  EXPECT_EQ(audioLimiterLevel(), qn::codec::kLimiterFloor);
}

TEST(AudioLimiterTest, ScalesTheLevelToTenThousand) {
  struct Case {
    const char* name;
    int level;
    std::int16_t in;
    std::int16_t out;
  } cases[] = {
      // At the floor a lone sample is scaled by 10000/768 and clamped.
      {"full scale at the floor", 768, 32767, 32767},
      {"negative full scale never gives -32768", 768, -32768, -32767},
      {"quiet sample raised 13 times", 768, 700, 700 * 10000 / 768},
      {"at the start level", 25000, 2500, 1000},
  };
  for (const auto& c : cases) {
    setAudioLimiterLevel(c.level + 3);  // the first sample decays it by 3 to `level`
    std::int16_t x[1] = {c.in};
    audio_limiter(x, 1);
    EXPECT_EQ(x[0], c.out) << c.name;
  }
}

TEST(AudioLimiterTest, LevelJumpsUpToALoudWindowAtOnce) {
  setAudioLimiterLevel(qn::codec::kLimiterFloor);
  std::vector<std::int16_t> loud(320, 20000);
  audio_limiter(loud.data(), static_cast<int>(loud.size()));
  // The look-ahead window saw the loud samples before they came: no overshoot.
  EXPECT_EQ(loud.front(), 10000);
  EXPECT_GE(audioLimiterLevel(), 19000);
}

TEST(AudioLimiterTest, FramesShorterThanTheWindowStayInBounds) {
  // Under the address sanitizer a read past the 5 samples fails this test.
  setAudioLimiterLevel(1003);  // 1000 after the first decay
  auto shortFrame = std::make_unique<std::int16_t[]>(5);
  for (int i = 0; i < 5; ++i) shortFrame[i] = 1000;
  audio_limiter(shortFrame.get(), 5);
  EXPECT_EQ(shortFrame[0], 10000);
  audio_limiter(shortFrame.get(), 0);
}

}  // namespace
