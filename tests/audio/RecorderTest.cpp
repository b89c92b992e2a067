/*
 * Tests AudioManager's recording path on the virtual backend fed a 440 Hz sine. Whole capture
 * buffers become 20 ms frames in the data buffer. stopRecording leaves a tail that still encodes
 * the buffer in progress at the release, continueRecordingIfStopping resumes the same stream, and
 * standby ends the recording at once. Other cases cover the beep skip, a speed factor that changes
 * the capture rate, short buffers straddling frames, a Bluetooth route that drops the tail, and a
 * queue made again after a refused buffer.
 */
#include <gtest/gtest.h>

#include <thread>

#include "AudioTestSupport.h"
#include "Classes/AudioSession.h"
#include "codec/tweak_pitch.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InputSources.h"

namespace qn::test {
namespace {

using std::chrono::milliseconds;

class RecorderTest : public ::testing::Test, public AudioFixtureBase {
 protected:
  void SetUp() override {
    backend.setInputSource(platform::audio::sineSource(440, 6000));
    recorder = std::make_unique<AudioManager>(backend);
    ASSERT_EQ(recorder->state(), AudioManager::kQueueIdle);
    // Every test starts from a woken recorder; startRecording is refused otherwise.
    ASSERT_TRUE(recorder->wakeup());
  }
  void TearDown() override { recorder.reset(); }

  bool start() {
    if (!recorder->startRecording()) return false;
    // The delegate is set only once startRecording has succeeded, so a failed start leaves none
    // behind.
    recorder->setAudioManagerDelegate(delegate);
    return true;
  }

  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::unique_ptr<AudioManager> recorder;
};

TEST_F(RecorderTest, RecordsWholeBuffersIntoTheStream) {
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(5);
  EXPECT_EQ(delegate->recorded, 5);
  EXPECT_EQ(recorder->buffersWritten(), 5);
  auto lengths = recordLengths(recorder->getDataBuffer()->buffer());
  EXPECT_EQ(lengths.size(), 30u);  // six 20 ms frames per 120 ms buffer
  ASSERT_TRUE(recorder->stopRecording());
  backend.deliverCaptureBuffers(1);
  EXPECT_EQ(delegate->finished, 1);
  // One more buffer after the stop ends the recording: back to kRunning, with both the stream and
  // the delegate let go of.
  EXPECT_EQ(recorder->state(), AudioManager::kRunning);
  EXPECT_EQ(recorder->getDataBuffer(), nullptr);
  EXPECT_EQ(recorder->audioManagerDelegate(), nullptr);
  auto pcm = decodeStream(delegate->finalStream);
  EXPECT_NEAR(dominantHz(pcm), 440, 2);
}

TEST_F(RecorderTest, StopTailEncodesBuffersBegunBeforeTheStop) {
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(2);
  backend.clock().advance(milliseconds(60));  // released halfway through the third buffer
  ASSERT_TRUE(recorder->stopRecording());
  // A tail is pending, so the state is kStopping, not yet kRunning.
  EXPECT_EQ(recorder->state(), AudioManager::kStopping);
  backend.deliverCaptureBuffers(1);  // began before the release: still encoded
  EXPECT_EQ(delegate->recorded, 3);
  EXPECT_EQ(delegate->finished, 0);
  backend.deliverCaptureBuffers(1);  // began after it: the recording ends
  EXPECT_EQ(delegate->recorded, 3);
  EXPECT_EQ(delegate->finished, 1);
  // Three buffers of six frames each: 18 records.
  EXPECT_EQ(recordLengths(delegate->finalStream).size(), 18u);
}

TEST_F(RecorderTest, PressingAgainDuringTheTailContinuesTheSameStream) {
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(2);
  backend.clock().advance(milliseconds(60));
  ASSERT_TRUE(recorder->stopRecording());
  backend.deliverCaptureBuffers(1);
  auto stream = recorder->getDataBuffer();
  // Called during the tail, this keeps the same stream and delegate rather than starting a new
  // recording.
  ASSERT_TRUE(recorder->continueRecordingIfStopping());
  backend.deliverCaptureBuffers(3);
  EXPECT_EQ(recorder->getDataBuffer(), stream);
  EXPECT_EQ(recorder->audioManagerDelegate(), delegate);
  // Two buffers before the stop, one in the tail and three after: 6.
  EXPECT_EQ(delegate->recorded, 6);
  EXPECT_EQ(delegate->finished, 0);
  // No end byte in between: every record is a frame.
  EXPECT_EQ(recordLengths(stream->buffer()).size(), 36u);
}

TEST_F(RecorderTest, ContinueAndEndNeverBothWin) {
  for (int round = 0; round < 100; ++round) {
    auto d = std::make_shared<RecordingDelegate>();
    ASSERT_TRUE(recorder->startRecording());
    recorder->setAudioManagerDelegate(d);
    backend.deliverCaptureBuffers(1);
    ASSERT_TRUE(recorder->stopRecording());
    // The capture thread races continueRecordingIfStopping; over 100 rounds, exactly one of a
    // continued or an ended recording must hold.
    std::thread capture([&] { backend.deliverCaptureBuffers(1); });  // ends the recording
    bool continued = recorder->continueRecordingIfStopping();
    capture.join();
    if (continued) {
      EXPECT_EQ(recorder->state(), AudioManager::kRecording) << round;
      EXPECT_EQ(d->finished, 0) << round;
      // Standby finishes the continued recording, and wakeup restores kRunning for the next
      // round's startRecording.
      ASSERT_TRUE(recorder->standby());
      EXPECT_EQ(d->finished, 1) << round;
      ASSERT_TRUE(recorder->wakeup());
    } else {
      EXPECT_EQ(recorder->state(), AudioManager::kRunning) << round;
      EXPECT_EQ(d->finished, 1) << round;
    }
  }
}

TEST_F(RecorderTest, StandbyEndsARecordingAtOnceAndTellsTheDelegateOnce) {
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(2);
  ASSERT_TRUE(recorder->standby());
  EXPECT_EQ(delegate->finished, 1);
  // Two buffers of six frames: 12 records.
  EXPECT_EQ(recordLengths(delegate->finalStream).size(), 12u);
  EXPECT_EQ(recorder->getDataBuffer(), nullptr);
  backend.deliverCaptureBuffers(2);  // the queue is stopped: nothing more arrives
  EXPECT_EQ(delegate->finished, 1);
  EXPECT_EQ(delegate->recorded, 2);
  EXPECT_EQ(recorder->state(), AudioManager::kQueueIdle);
}

TEST_F(RecorderTest, BeepSettingSkipsTheFirstBuffersUnlessAScreenReaderSpeaks) {
  UserDefaults::standard().setBool("tone_when_recording", true);
  ASSERT_TRUE(recorder->shouldPlayBeepWhenRecording());
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(6);
  // Of six buffers only two are recorded: the first four are skipped while the beep plays.
  EXPECT_EQ(delegate->recorded, 2);
  recorder->standby();

  backend.setScreenReaderRunning(true);
  // With a screen reader speaking no beep plays, so nothing is skipped: 2 of 2.
  EXPECT_FALSE(recorder->shouldPlayBeepWhenRecording());
  delegate = std::make_shared<RecordingDelegate>();
  ASSERT_TRUE(start());
  backend.deliverCaptureBuffers(2);
  EXPECT_EQ(delegate->recorded, 2);
}

TEST_F(RecorderTest, SpeedFactorCapturesAtAnotherRateAndRebuildsAtWakeup) {
  EXPECT_EQ(backend.inputQueueRate(), 16000);
  sp_tweak_t half{.enabled = 1, .speedFactor = 0.5f};
  speex_set_tweak_params(&half);
  ASSERT_TRUE(start());  // wakes the recorder, which rebuilds its queue
  // Half speed halves the capture rate, from 16000 to 8000 Hz.
  EXPECT_EQ(backend.inputQueueRate(), 8000);
  EXPECT_EQ(backend.inputQueueCount(), 1);
  backend.deliverCaptureBuffers(10);
  recorder->standby();
  // 1,920 samples at 8 kHz are still six 320-sample frames, so the 440 Hz tone comes out an
  // octave up when the 16 kHz stream plays.
  auto pcm = decodeStream(delegate->finalStream);
  EXPECT_EQ(pcm.size(), 10u * 1920);
  EXPECT_NEAR(dominantHz(pcm), 880, 4);
}

TEST_F(RecorderTest, ShortBuffersCarryTheirSamplesIntoTheNextFrame) {
  // 500 and 100 samples: frames straddle buffers, and some buffers are shorter than the rest
  // of the frame already carried.
  for (std::uint32_t samples : {500u, 100u}) {
    auto d = std::make_shared<RecordingDelegate>();
    backend.setCaptureBufferSamples(samples);
    ASSERT_TRUE(recorder->startRecording());
    recorder->setAudioManagerDelegate(d);
    // Buffers making one second of input: 32 of 500 samples, or 160 of 100.
    backend.deliverCaptureBuffers(static_cast<int>(16000 / samples));
    recorder->standby();
    // Standby ends the round's recording; wakeup readies the recorder for the next one.
    ASSERT_TRUE(recorder->wakeup());
    auto pcm = decodeStream(d->finalStream);
    // Only whole 320-sample frames are kept: 16000 / 320 = 50 frames, 16000 samples.
    EXPECT_EQ(pcm.size(), 16000u / 320 * 320) << samples;
    // A dropped or reordered piece would smear the tone.
    EXPECT_NEAR(dominantHz(pcm), 440, 2) << samples;
  }
}

TEST_F(RecorderTest, BluetoothRouteDropsTheTail) {
  UserDefaults::standard().setBool("bluetooth_allowed", true);
  recorder.reset();
  AudioSession session(backend);
  ASSERT_TRUE(session.wakeup());
  backend.virtualSession().injectRouteChange("HeadsetBT");
  // The route change is handled on the main loop, so it must run before the flag is read.
  env.loop().runPending();
  ASSERT_TRUE(AudioSession::wasBluetoothRouteEnabled());
  AudioManager* rec = session.audioRecorder();
  ASSERT_NE(rec, nullptr);
  ASSERT_TRUE(rec->startRecording());
  rec->setAudioManagerDelegate(delegate);
  backend.deliverCaptureBuffers(2);
  backend.clock().advance(milliseconds(60));
  ASSERT_TRUE(rec->stopRecording());
  // Unlike StopTailEncodesBuffersBegunBeforeTheStop, the buffer in progress at the release is
  // dropped on a Bluetooth route.
  backend.deliverCaptureBuffers(1);  // began before the release, yet ends the recording
  EXPECT_EQ(delegate->recorded, 2);
  EXPECT_EQ(delegate->finished, 1);
  session.standby();
  // Standby clears the Bluetooth flag.
  EXPECT_FALSE(AudioSession::wasBluetoothRouteEnabled());
}

using OSStatus = platform::audio::OSStatus;

// A device that refuses the first buffer handed to it, as one busy with another program can.
class RefusingFirstEnqueue : public platform::audio::InputQueue {
 public:
  explicit RefusingFirstEnqueue(std::unique_ptr<platform::audio::InputQueue> inner)
      : inner_(std::move(inner)) {}
  OSStatus allocateBuffer(std::uint32_t bytes, platform::audio::QueueBuffer*& out) override {
    return inner_->allocateBuffer(bytes, out);
  }
  // Only the first call fails, and that buffer is not passed on; every later call and every other
  // method goes to the wrapped queue.
  OSStatus enqueueBuffer(platform::audio::QueueBuffer& buffer) override {
    if (!refused_) {
      refused_ = true;
      return platform::audio::kErrDeviceFailed;
    }
    return inner_->enqueueBuffer(buffer);
  }
  OSStatus start() override { return inner_->start(); }
  OSStatus stopImmediately() override { return inner_->stopImmediately(); }
  OSStatus currentHostTime(platform::audio::HostTime& out) const override {
    return inner_->currentHostTime(out);
  }

 private:
  std::unique_ptr<platform::audio::InputQueue> inner_;
  bool refused_ = false;
};

class FirstQueueRefusesABuffer : public platform::audio::AudioBackend {
 public:
  explicit FirstQueueRefusesABuffer(platform::audio::VirtualAudioBackend& inner) : inner_(inner) {}
  std::unique_ptr<platform::audio::InputQueue> newInputQueue(
      platform::audio::PcmFormat format, platform::audio::InputQueue::Callback callback,
      OSStatus& status) override {
    auto queue = inner_.newInputQueue(format, std::move(callback), status);
    // Only the first input queue made is wrapped; made_ counts queues the backend actually
    // produced, so a failed make does not use up the refusal.
    if (queue && ++made_ == 1) return std::make_unique<RefusingFirstEnqueue>(std::move(queue));
    return queue;
  }
  std::unique_ptr<platform::audio::OutputQueue> newOutputQueue(
      platform::audio::PcmFormat format, platform::audio::OutputQueue::Callback callback,
      OSStatus& status) override {
    return inner_.newOutputQueue(format, std::move(callback), status);
  }
  platform::audio::AudioSessionService& session() override { return inner_.session(); }
  platform::audio::SystemSounds& sounds() override { return inner_.sounds(); }
  bool screenReaderRunning() override { return inner_.screenReaderRunning(); }

 private:
  platform::audio::VirtualAudioBackend& inner_;
  int made_ = 0;
};

struct RecorderStartTest : ::testing::Test, AudioFixtureBase {};

TEST_F(RecorderStartTest, ARefusedBufferMakesTheQueueAgainRatherThanRecordWithGaps) {
  FirstQueueRefusesABuffer refusing(backend);
  backend.setInputSource(platform::audio::sineSource(440, 6000));
  AudioManager recorder(refusing);
  ASSERT_TRUE(recorder.wakeup());
  auto delegate = std::make_shared<RecordingDelegate>();
  ASSERT_TRUE(recorder.startRecording());
  recorder.setAudioManagerDelegate(delegate);
  ASSERT_TRUE(backend.captureReady());
  backend.deliverCaptureBuffers(3);
  // All three delivered buffers are recorded, so the recorder made a second queue rather than
  // recording with a buffer missing.
  EXPECT_EQ(delegate->recorded, 3);
  EXPECT_EQ(recorder.buffersWritten(), 3);
}

}  // namespace
}  // namespace qn::test
