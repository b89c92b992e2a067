// Streams we encode (fixed point, with the hook) must decode with Debian's published float
// decoder: the service and every other client rely on it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CodecTestSignals.h"
#include "codec/AudioLimiter.h"
#include "codec/tweak_pitch.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/Wav.h"

namespace {

namespace fs = std::filesystem;

class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the directory name keeps concurrent test processes apart.
    dir_ = fs::temp_directory_path() / ("ombrel-interop-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The tweak parameters and the limiter level are process-wide, so each test starts both from
    // the same values.
    sp_tweak_t off{};
    speex_set_tweak_params(&off);
    qn::codec::setAudioLimiterLevel(qn::codec::kLimiterInitialLevel);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a program without a shell; true when it exits with 0.
  static bool run(std::vector<std::string> args) {
    // The child calls execv with argv[0] as the program path, so there is no shell and no PATH
    // search. It exits with 127 if the exec fails.
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // This is true only when the child ended normally with status 0; a signal or a nonzero code is
    // false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::vector<std::int16_t> floatDecode(const std::vector<std::uint8_t>& stream) {
    auto in = dir_ / "stream.spx", out = dir_ / "out.raw";
    std::ofstream(in, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()),
               static_cast<std::streamsize>(stream.size()));
    // The external decoder reads the stream file and writes raw 16-bit samples to the output file.
    EXPECT_TRUE(run({SPEEX_FLOAT_DECODE, in.string(), out.string()}));
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    // The bytes are taken as host-order 16-bit samples, and an odd trailing byte is dropped.
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
  }

  fs::path dir_;
};

TEST_F(InteropTest, SineKeepsItsFrequency) {
  for (double hz : {220.0, 440.0, 1000.0}) {
    auto input = qn::test::sine(hz, 1.0, 6000);
    auto decoded = floatDecode(qn::test::encodeStream(input));
    // One second of input is 50 whole frames, so the decoded length must be exactly 16,000
    // samples.
    ASSERT_EQ(decoded.size(), input.size());
    EXPECT_NEAR(qn::test::dominantHz(decoded), hz, 2) << hz;
    // Not silence: the limiter brings the tone to its working level (RMS about 7,000).
    auto env = qn::test::envelope(decoded);
    // An RMS of 7,000 is 20·log10(7000) ≈ 76.9 dB, which clears 70 dB. A window in the middle
    // avoids the start, where the limiter is still settling.
    EXPECT_GT(env[env.size() / 2], 70) << hz;  // dB
  }
}

TEST_F(InteropTest, SpeechKeepsItsEnvelope) {
  auto wavPath = dir_ / "speech.wav";
  ASSERT_TRUE(run({"/usr/bin/espeak-ng", "-w", wavPath.string(),
                   "Hold the button, speak, and let go. The message is on its way."}));
  auto speech = qn::platform::audio::wav::readFile(wavPath);
  ASSERT_TRUE(speech);
  // The spoken WAV's rate is converted to the 16 kHz the encoder takes.
  auto input = qn::platform::audio::Resampler::convert(speech->samples, speech->sampleRate, 16000);
  auto decoded = floatDecode(qn::test::encodeStream(input));
  // encodeStream drops a partial last frame, so up to 320 samples may be missing.
  ASSERT_GE(decoded.size(), input.size() - 320);
  double correlation =
      qn::test::envelopeCorrelation(qn::test::envelope(input), qn::test::envelope(decoded), 3);
  EXPECT_GT(correlation, 0.8);
}

}  // namespace
