// A recording cut by the loss of the microphone, on ALSA's null device (see the main() of
// PortAudioDeviceTest.cpp): the device writes what it captures into a pipe, and once nothing
// drains the pipe it blocks, as a microphone whose sound server went away stops calling back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/AudioManager.h"
#include "PortAudioTestDevice.h"
#include "codec/SpeexDecoderState.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "support/TestEnvironment.h"

namespace qn::test {
namespace {

namespace audio = platform::audio;

// The real backend, with a note of every buffer handed to the recorder while it records.
class Tap : public audio::AudioBackend {
 public:
  explicit Tap(audio::AudioBackend& inner) : inner_(inner) {}
  std::unique_ptr<audio::InputQueue> newInputQueue(audio::PcmFormat format,
                                                   audio::InputQueue::Callback callback,
                                                   audio::OSStatus& status) override {
    auto queue = inner_.newInputQueue(
        format,
        [this, callback = std::move(callback)](audio::QueueBuffer& b, audio::HostTime t) {
          const int st = recorder ? recorder->state() : 0;
          if (st == AudioManager::kRecording || st == AudioManager::kStopping) {
            std::lock_guard lock(mutex);
            samples += b.byteSize / 2;
          }
          callback(b, t);
        },
        status);
    queue_ = queue.get();
    return queue;
  }
  std::unique_ptr<audio::OutputQueue> newOutputQueue(audio::PcmFormat format,
                                                     audio::OutputQueue::Callback callback,
                                                     audio::OSStatus& status) override {
    return inner_.newOutputQueue(format, std::move(callback), status);
  }
  audio::AudioSessionService& session() override { return inner_.session(); }
  audio::SystemSounds& sounds() override { return inner_.sounds(); }
  bool screenReaderRunning() override { return false; }
  audio::InputQueue* queue() const { return queue_; }

  AudioManager* recorder = nullptr;
  std::mutex mutex;
  std::size_t samples = 0;  // handed to the recording

 private:
  audio::AudioBackend& inner_;
  audio::InputQueue* queue_ = nullptr;
};

class Stream : public AudioManagerDelegate {
 public:
  void audioManagerRecordedData(AudioManager&) override {}
  void audioManagerFinishedRecording(AudioManager& recorder) override {
    if (auto buffer = recorder.getDataBuffer()) bytes = buffer->buffer();
    finished = true;
  }
  // Samples the stream decodes to.
  std::size_t decodedSamples() const {
    codec::SpeexDecoderState decoder;
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(decoder.frameSize()));
    std::size_t p = 0, total = 0;
    while (p < bytes.size() && p + 1 + bytes[p] <= bytes.size()) {
      if (!decoder.decodeFrame(std::span(bytes.data() + p + 1, bytes[p]), pcm)) break;
      total += pcm.size();
      p += 1 + bytes[p];
    }
    return total;
  }
  std::vector<std::uint8_t> bytes;
  std::atomic<bool> finished{false};
};

// The microphone stops in the middle of a buffer: the recording, ended as a release and a
// stand-by end it after a loss, holds every sample captured up to the loss (less what falls
// short of a last 20 ms frame), and the queue's "now" is still readable. The loss is found
// once the capture thread has handed over what it holds and then waited for more in vain: on
// a slow machine that hand-over can outlast one wait of the test, so it waits as long as
// buffers still come.
TEST(PortAudioCaptureLossTest, ARecordingCutByALostMicrophoneKeepsAllItCaptured) {
  TestEnvironment env;
  DeviceVariablesUnsetAtEnd unsetAtEnd;
  const auto fifo = env.dir() / "microphone.fifo";
  ASSERT_NO_FATAL_FAILURE(deviceIntoPipe(fifo));
  DevicePipe pipe(fifo);
  ASSERT_TRUE(pipe.opened());
  std::string error;
  auto real = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(real) << error;
  real->session().setCategory(audio::Category::PlayAndRecord);
  // The session's reports stay, where deviceLost() turns false again as soon as the device
  // is tried again and answers (its speaker does, 2 s after the loss).
  std::vector<bool> lost;
  recordLoss(*real, lost);
  Tap tap(*real);
  {
    AudioManager recorder(tap);
    tap.recorder = &recorder;
    ASSERT_TRUE(recorder.wakeup());
    auto stream = std::make_shared<Stream>();
    ASSERT_TRUE(recorder.startRecording());
    recorder.setAudioManagerDelegate(stream);
    ASSERT_TRUE(env.runUntil([&] { return recorder.buffersWritten() >= 3; }))
        << "the microphone captured nothing";

    pipe.draining = false;
    // What the microphone brought before it stalled (its ring and pipe: seconds of sound,
    // far less than the minute of 500 buffers) is still being handed over while buffers come.
    const int cut = recorder.buffersWritten();
    for (int handed = -1; lost.empty() && recorder.buffersWritten() != handed &&
                          recorder.buffersWritten() < cut + 500;) {
      handed = recorder.buffersWritten();
      env.runUntil([&] { return !lost.empty() || recorder.buffersWritten() != handed; });
    }
    EXPECT_LT(recorder.buffersWritten(), cut + 500) << "the stalled microphone still brought sound";
    ASSERT_FALSE(lost.empty()) << "the stalled microphone was not found lost";
    audio::HostTime now = 0;
    EXPECT_EQ(tap.queue()->currentHostTime(now), audio::kNoErr);
    // What the coordinator does when the device is lost: a release, then the stand-by.
    ASSERT_TRUE(recorder.stopRecording());
    recorder.standby();
    ASSERT_TRUE(stream->finished);

    std::lock_guard lock(tap.mutex);
    // What was pending short of a whole buffer was handed over too.
    EXPECT_NE(tap.samples % 1920, 0u) << "only whole buffers were handed over";
    EXPECT_GT(tap.samples, 3u * 1920);
    EXPECT_LE(stream->decodedSamples(), tap.samples);
    EXPECT_GT(stream->decodedSamples() + 320, tap.samples)
        << "captured samples were left out of the recording";
    tap.recorder = nullptr;
  }
  // Left as found for the next test in the process: taking sound, and no longer lost.
  pipe.draining = true;
  EXPECT_TRUE(env.runUntil([&] { return lost.size() == 2; })) << "the device was not found again";
  real.reset();
}

}  // namespace
}  // namespace qn::test
