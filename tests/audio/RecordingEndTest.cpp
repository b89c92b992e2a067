// A recording ends at the release however the microphone's clock behaves: a device that
// loses cycles (xruns on a loaded machine) or whose crystal runs slow or fast against the
// system clock must neither send what was said after the release nor cut what came before.
#include <gtest/gtest.h>

#include <vector>

#include "AudioTestSupport.h"
#include "platform/audio/CaptureTimeline.h"
#include "platform/audio/InputSources.h"

namespace qn::test {
namespace {

using platform::audio::HostTime;

struct DeviceClock {
  const char* name;
  double speed;   // device seconds per system second
  int lossEvery;  // every nth cycle is lost; 0: none
};

const DeviceClock kDeviceClocks[] = {
    {"InStep", 1.0, 0},    {"LosesEveryTenthCycle", 1.0, 10},     {"RunsSlow", 0.99, 0},
    {"RunsFast", 1.01, 0}, {"RunsSlowAndLosesCycles", 0.995, 25},
};

void PrintTo(const DeviceClock& device, std::ostream* os) {
  *os << device.name;
}

std::string caseName(const ::testing::TestParamInfo<DeviceClock>& info) {
  return info.param.name;
}

class RecordingEndTest : public ::testing::TestWithParam<DeviceClock>, public AudioFixtureBase {
 protected:
  // Runs the device for `cycles` cycles, losing some as the case says; answers how many
  // buffers it captured.
  int runDevice(int cycles) {
    int captured = 0;
    for (int i = 0; i < cycles; ++i) {
      if (GetParam().lossEvery > 0 && ++cycle_ % GetParam().lossEvery == 0) {
        backend.dropCaptureCycles(1);
      } else {
        backend.deliverCaptureBuffers(1);
        ++captured;
      }
    }
    return captured;
  }

 private:
  int cycle_ = 0;
};

TEST_P(RecordingEndTest, EndsWithTheBufferInProgressAtTheReleaseAfterLongUptime) {
  backend.setInputSource(platform::audio::sineSource(440, 6000));
  backend.setCaptureSpeed(GetParam().speed);
  AudioManager recorder(backend);
  ASSERT_TRUE(recorder.wakeup());
  runDevice(2500);  // five minutes of capture with no recording: what the old clocks drift by

  auto delegate = std::make_shared<RecordingDelegate>();
  ASSERT_TRUE(recorder.startRecording());
  recorder.setAudioManagerDelegate(delegate);
  const int held = runDevice(34);                          // a four-second hold
  backend.clock().advance(std::chrono::milliseconds(60));  // released inside the next buffer
  ASSERT_TRUE(recorder.stopRecording());
  // The capture goes on until the tail ends; a runaway tail stops at a bound, not forever.
  for (int i = 0; i < 200 && delegate->finished == 0; ++i) backend.deliverCaptureBuffers(1);

  EXPECT_EQ(delegate->finished, 1);
  // Every buffer begun before the release, the one in progress at it, and nothing later.
  EXPECT_EQ(recorder.buffersWritten(), held + 1);
}

INSTANTIATE_TEST_SUITE_P(DeviceClocks, RecordingEndTest, ::testing::ValuesIn(kDeviceClocks),
                         caseName);

// The PortAudio capture thread's view: device cycles of 1,024 frames at 48 kHz, noted as the
// callback hands them over, some lost, and 120 ms buffers at 16 kHz stamped from them; a
// buffer straddling a lost cycle takes the times of the cycles its frames came in.
TEST(CaptureTimeline, StampsEachBufferWithTheTimeItsFirstFrameWasTaken) {
  constexpr int kRate = 48000, kPeriod = 1024;
  constexpr double kBufferFrames = 1920.0 * kRate / 16000;
  for (int lossEvery : {0, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "every " << lossEvery << "th cycle lost");
    platform::audio::CaptureTimeline timeline(kRate);
    // Where each cycle that arrived begins, in frames handed over and on the stream's clock.
    struct Cycle {
      std::uint64_t frame;
      double seconds;
    };
    std::vector<Cycle> arrived;
    std::uint64_t frames = 0;
    double buffer = 0;  // the next buffer's first frame
    for (int i = 1; i <= 4000; ++i) {
      const double began = 10 + (i - 1) * double{kPeriod} / kRate;  // lost ones take time too
      if (lossEvery > 0 && i % lossEvery == 0) continue;
      timeline.cycleBegan(frames, static_cast<HostTime>(began * 1e9));
      arrived.push_back({frames, began});
      frames += kPeriod;
      for (; buffer + kBufferFrames <= static_cast<double>(frames); buffer += kBufferFrames) {
        const Cycle* in = &arrived.back();
        while (static_cast<double>(in->frame) > buffer) --in;
        const double expected = in->seconds + (buffer - static_cast<double>(in->frame)) / kRate;
        ASSERT_NEAR(static_cast<double>(timeline.timeOf(buffer)) / 1e9, expected, 1e-6)
            << "buffer at frame " << buffer;
      }
    }
  }
}

}  // namespace
}  // namespace qn::test
