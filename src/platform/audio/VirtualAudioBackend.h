#pragma once
// The deterministic audio devices for tests: capture and playback move only when the test
// says so, on a host clock that moves with them; the session is scripted. The capture
// callbacks still run on a real capture thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/FileSounds.h"
#include "platform/audio/VirtualInputQueue.h"
#include "platform/audio/VirtualOutputQueue.h"
#include "platform/audio/VirtualSession.h"

namespace qn::platform::audio {

class VirtualAudioBackend : public AudioBackend {
 public:
  static constexpr int kPlayedRate = 16000;

  explicit VirtualAudioBackend(RunLoop& loop);
  ~VirtualAudioBackend() override;

  std::unique_ptr<InputQueue> newInputQueue(PcmFormat format, InputQueue::Callback callback,
                                            OSStatus& status) override;
  std::unique_ptr<OutputQueue> newOutputQueue(PcmFormat format, OutputQueue::Callback callback,
                                              OSStatus& status) override;
  AudioSessionService& session() override { return session_; }
  SystemSounds& sounds() override { return sounds_; }
  bool screenReaderRunning() override { return screenReader_; }

  VirtualHostClock& clock() { return clock_; }
  VirtualSession::Script& script() { return session_.script(); }
  VirtualSession& virtualSession() { return session_; }
  void setScreenReaderRunning(bool on) { screenReader_ = on; }

  void setInputSource(InputSource source);
  // Captures n buffers (120 ms each at 16 kHz) on every running input queue's capture
  // thread and waits for them; the host clock moves with them.
  void deliverCaptureBuffers(int n);
  // Every running input queue's device loses its next n cycles (xruns); the clock moves on.
  void dropCaptureCycles(int n);
  // The microphone's clock runs `speed` seconds per second of the host clock (1: in step),
  // for the input queues there are and those made later.
  void setCaptureSpeed(double speed);
  // True when every running microphone queue has a buffer waiting to be filled, so that a
  // delivery now loses nothing.
  bool captureReady() const;
  // Samples per captured buffer (whole buffers, 1,920, unless a test wants short ones).
  void setCaptureBufferSamples(std::uint32_t samples) { captureSamples_ = samples; }
  int outputQueuesCreated() const;
  // Plays `d` of time on every output queue; buffer-done and running events go to the loop.
  void advanceOutput(std::chrono::nanoseconds d);

  // Everything played so far, resampled to 16 kHz (unless it is not kept).
  std::vector<std::int16_t> playedPcm() const;
  void clearPlayed();
  // Drops what was played before an output queue last began to run (a tone before a
  // message) and keeps all it has played since, also what it played before this call: the
  // device runs on its own thread, so a caller told of the start may already be late.
  // Drops everything when no queue has begun since clearPlayed().
  void clearPlayedBeforeOutputStart();
  // When the output queue that began last handed its first sample to the speaker (none yet:
  // empty). System sounds do not count: they bypass the output queues.
  std::optional<std::chrono::system_clock::time_point> firstOutputSinceStart() const;
  // The rate of the most recently created output queue (0 before any).
  int lastOutputRate() const;
  int inputQueueRate() const;  // of the current input queue, 0 when none
  int inputQueueCount() const;
  std::vector<std::string> callLog() const;

 protected:
  void appendPlayed(std::span<const std::int16_t> samples, int rate);
  void outputPlayed(std::span<const std::int16_t> samples, int rate);  // from an output queue
  // A speaker that runs for hours must not keep what it played.
  void setKeepsPlayed(bool keep) { keepsPlayed_ = keep; }

 private:
  class TrackedInput;
  class TrackedOutput;
  void addLog(std::string line);
  void outputStarted();  // with the queue's lock held

  RunLoop& loop_;
  VirtualHostClock clock_;
  VirtualSession session_;
  FileSounds sounds_;
  bool screenReader_ = false;

  mutable std::mutex inputMutex_;
  std::vector<VirtualInputQueue*> inputs_;
  InputSource source_;
  std::atomic<std::uint32_t> captureSamples_{kQueueBufferBytes / 2};
  double captureSpeed_ = 1;  // inputMutex_
  int outputQueuesCreated_ = 0;
  mutable std::mutex outputMutex_;
  std::vector<VirtualOutputQueue*> outputs_;
  int lastOutputRate_ = 0;
  std::atomic<bool> keepsPlayed_{true};
  mutable std::mutex playedMutex_;
  std::vector<std::int16_t> played_;
  std::optional<std::size_t> outputStart_;  // where in played_ a queue last began
  std::optional<std::chrono::system_clock::time_point> firstOutput_;
  std::vector<std::string> log_;
};

}  // namespace qn::platform::audio
