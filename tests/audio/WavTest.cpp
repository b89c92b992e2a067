// Sound files read into mono 16-bit samples: every encoding keeps its level.
#include "platform/audio/Wav.h"

#include <gtest/gtest.h>

#include <fstream>

#include "SoundFiles.h"
#include "TestEnvironment.h"

namespace qn::test {
namespace {

// A sine of peak 0.4 has an RMS of 0.4 / √2, about 0.283, and every format must come back at that
// level within 2%.
TEST(WavTest, EveryEncodingIsReadAtTheLevelItHolds) {
  TestEnvironment env;
  constexpr double kPeak = 0.4;
  const double expected = kPeak / std::numbers::sqrt2;
  for (const auto& format : kSoundFormats) {
    SCOPED_TRACE(format.name);
    // The same path is rewritten for each format, and half a second of tone is why the sample
    // count checked is half the sample rate.
    const auto file = env.dir() / "tone.wav";
    ASSERT_TRUE(writeTone(file, format, kPeak, 0.5));
    auto sound = platform::audio::wav::readFile(file);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->sampleRate, format.sampleRate);
    EXPECT_EQ(sound->samples.size(), static_cast<std::size_t>(format.sampleRate / 2));
    // Within what 8-bit and A-law quantisation costs.
    EXPECT_NEAR(rmsLevel(sound->samples), expected, expected * 0.02);
  }
}

// Three different failures, each expected to put its own reason into the string: a missing path, a
// directory, and a file of plain text.
TEST(WavTest, AFileThatCannotBeReadSaysWhy) {
  TestEnvironment env;
  const auto text = env.dir() / "notes.wav";
  std::ofstream(text) << "not a sound at all, only some words";
  struct Row {
    std::filesystem::path file;
    const char* says;
  };
  const Row rows[] = {
      {env.dir() / "missing.wav", "No such file or directory"},
      {env.dir(), "not a regular file"},
      {text, "Format not recognised"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    std::string whyNot;
    // The second argument receives the reason, and only a substring of it is checked, so the full
    // wording may carry more.
    EXPECT_FALSE(platform::audio::wav::readFile(r.file, &whyNot));
    EXPECT_NE(whyNot.find(r.says), std::string::npos) << whyNot;
  }
}

}  // namespace
}  // namespace qn::test
