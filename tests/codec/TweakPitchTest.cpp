#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "codec/tweak_pitch.h"

namespace {

class TweakPitchTest : public ::testing::Test {
 protected:
  void SetUp() override { set({}); }
  void TearDown() override { set({}); }
  static void set(sp_tweak_t t) {
    speex_set_tweak_params(&t);
    tweak_pitch_set_fraction(0);
  }
  static float appliedShift() {
    sp_tweak_t t;
    return speex_get_tweak_params(&t)->appliedShift;
  }
  static double meanOf(int lag, int calls, std::vector<int>* seen = nullptr) {
    double sum = 0;
    for (int i = 0; i < calls; ++i) {
      int out = tweak_pitch(lag);
      if (seen) seen->push_back(out);
      sum += out;
    }
    return sum / calls;
  }
};

TEST_F(TweakPitchTest, DisabledReturnsEveryLagAndTouchesNothing) {
  sp_tweak_t t{};
  t.semitoneShift = 5;
  t.monotone = 1;
  t.appliedShift = 1.5f;
  set(t);
  tweak_pitch_set_fraction(0.25);
  for (int lag : {17, 40, 72, 144}) EXPECT_EQ(tweak_pitch(lag), lag);
  EXPECT_EQ(tweak_pitch_fraction(), 0.25);
  EXPECT_EQ(appliedShift(), 1.5f);
}

TEST_F(TweakPitchTest, EnabledWithNoEffectKeepsTheMeanLag) {
  set({.enabled = 1});
  for (int lag : {20, 40, 63, 100, 140}) {
    tweak_pitch_set_fraction(0);
    EXPECT_NEAR(meanOf(lag, 100), lag, 0.02) << lag;
  }
}

TEST_F(TweakPitchTest, MonotoneAlternatesAroundOneNote) {
  set({.enabled = 1, .monotone = 1.0f});
  std::vector<int> seen;
  double mean = meanOf(50, 1100, &seen);
  for (int lag : seen) EXPECT_TRUE(lag == 72 || lag == 73) << lag;
  EXPECT_NEAR(mean, 2 / 0.0275, 0.002);  // 72.727: one octave below A 220 Hz
  // The input does not matter in monotone mode.
  tweak_pitch_set_fraction(0);
  EXPECT_NEAR(meanOf(120, 1100), 72.727, 0.002);
}

TEST_F(TweakPitchTest, ScaleModeSnapsToTheNearestNoteOfTheScale) {
  set({.enabled = 1, .scaleTuning = 1});
  // Lag 40 is 1.65 half-steps below A: the nearest note of A major is G sharp, 1 below.
  EXPECT_NEAR(meanOf(40, 1000), std::pow(2.0, 1.0 / 12) / 0.0275, 0.01);  // 38.53
  EXPECT_EQ(appliedShift(), 0.0f);  // measured from the snapped note, unshifted
  // A lag already on A (36.36) stays there.
  tweak_pitch_set_fraction(0);
  EXPECT_NEAR(meanOf(36, 1000), 1 / 0.0275, 0.01);
}

TEST_F(TweakPitchTest, ShiftClampsToTheLagsTheCodecCarries) {
  struct Case {
    const char* name;
    float shift;
    int lag;
    int expected;
  } cases[] = {
      {"far up gives the highest pitch", -40, 20, 17},
      {"far down gives the lowest pitch", 40, 100, 142},
      {"one octave down doubles the lag", 12, 40, 80},
  };
  for (const auto& c : cases) {
    set({.enabled = 1, .semitoneShift = c.shift});
    EXPECT_NEAR(meanOf(c.lag, 100), c.expected, 0.02) << c.name;
  }
}

// The capture thread reads the block for every subframe while the screen may replace it;
// it must see one whole block or the other, never a mix.
TEST_F(TweakPitchTest, ReplacingTheBlockNeverTearsAReader) {
  const sp_tweak_t a{
      .enabled = 1, .semitoneShift = 3, .monotone = 0, .scaleTuning = 0, .speedFactor = 0.5f};
  const sp_tweak_t b{
      .enabled = 1, .semitoneShift = -7, .monotone = 1, .scaleTuning = 1, .speedFactor = 2.0f};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200000; ++i) speex_set_tweak_params(i % 2 ? &a : &b);
    stop = true;
  });
  int torn = 0, reads = 0;
  while (!stop) {
    sp_tweak_t t;
    speex_get_tweak_params(&t);
    bool isA = t.semitoneShift == a.semitoneShift && t.monotone == a.monotone &&
               t.scaleTuning == a.scaleTuning && t.speedFactor == a.speedFactor;
    bool isB = t.semitoneShift == b.semitoneShift && t.monotone == b.monotone &&
               t.scaleTuning == b.scaleTuning && t.speedFactor == b.speedFactor;
    bool isZero = t.enabled == 0;
    torn += !(isA || isB || isZero);
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
