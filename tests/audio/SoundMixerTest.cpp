// Short sounds mixed into one output, buffer by buffer, as the device's callback asks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/SoundMixer.h"

namespace qn::test {
namespace {

using Samples = std::vector<std::int16_t>;

// One sound to queue and the index of the buffer before whose mix it is added, so a case can start
// sounds partway through the run, or after others have ended.
struct Added {
  std::size_t beforeBuffer;  // added before this buffer is mixed
  Samples samples;
};

struct MixCase {
  std::string name;
  std::vector<Added> sounds;
  std::size_t bufferSize;
  Samples expected;  // every buffer mixed, one after another
};

class SoundMixerTest : public ::testing::TestWithParam<MixCase> {};

TEST_P(SoundMixerTest, MixesThePlayingSoundsIntoEachBuffer) {
  const MixCase& c = GetParam();
  platform::audio::SoundMixer mixer;
  Samples out;
  // Rounds up to whole buffers: 6 expected samples in buffers of 3 give (6 + 2) / 3 = 2 mixes.
  // Every case's expected length is a whole number of buffers, so out ends up the same length as
  // expected.
  const std::size_t buffers = (c.expected.size() + c.bufferSize - 1) / c.bufferSize;
  for (std::size_t b = 0; b < buffers; ++b) {
    for (const Added& a : c.sounds)
      if (a.beforeBuffer == b) mixer.add(a.samples);
    // Filling with 99 shows that mix() overwrites each sample, writing zeros where nothing plays,
    // instead of adding to what was there.
    Samples buffer(c.bufferSize, 99);  // whatever the device left there
    mixer.mix(buffer);
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  EXPECT_EQ(out, c.expected);
  // Checked after the last buffer, so each case must supply enough buffers to use up every sound
  // it adds.
  EXPECT_FALSE(mixer.playing()) << "every sound has ended";
}

// Worked cases: in the midway case, buffer 0 is 1,1,1, and buffer 1 mixes the rest of the ones
// with the new fives, giving 6,6 and then 5 alone. In the clipping case 30000 + 30000 = 60000
// saturates to 32767, and -60000 to -32768, while 100 - 100 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundMixerTest,
    ::testing::Values(
        MixCase{"NothingPlayingIsSilence", {}, 3, {0, 0, 0, 0, 0, 0}},
        MixCase{"ASoundAloneThenSilence", {{0, {1, 2, 3, 4}}}, 3, {1, 2, 3, 4, 0, 0}},
        MixCase{"TwoSoundsAtOnceAreSummed", {{0, {1, 2, 3}}, {0, {10, 20}}}, 3, {11, 22, 3}},
        MixCase{"ASoundAddedMidwayStartsWithTheNextBuffer",
                {{0, {1, 1, 1, 1, 1}}, {1, {5, 5, 5}}},
                3,
                {1, 1, 1, 6, 6, 5}},
        MixCase{"ASoundAfterAnEndedOnePlaysWhole", {{0, {7}}, {2, {8, 9}}}, 2, {7, 0, 0, 0, 8, 9}},
        MixCase{"LoudSoundsClipAtSixteenBits",
                {{0, {30000, -30000, 100}}, {0, {30000, -30000, -100}}},
                3,
                {32767, -32768, 0}}),
    [](const auto& named) { return named.param.name; });

// Three samples mixed in buffers of two: the first mix leaves one sample still queued, and the
// second uses it up.
TEST(SoundMixer, PlayingUntilTheLastSampleIsMixed) {
  platform::audio::SoundMixer mixer;
  EXPECT_FALSE(mixer.playing());
  mixer.add({1, 2, 3});
  EXPECT_TRUE(mixer.playing());
  Samples buffer(2);
  mixer.mix(buffer);
  EXPECT_TRUE(mixer.playing());
  mixer.mix(buffer);
  EXPECT_FALSE(mixer.playing());
}

}  // namespace
}  // namespace qn::test
