#pragma once
// Playback on the default output device. Enqueued buffers are resampled to the device's
// rate by a feeder thread into a ring that the realtime callback drains (silence when
// paused or starved); the feeder hands each played buffer back on the main loop. The feeder
// sleeps while nothing plays. While it plays it watches the callbacks: a stream that has not
// called back for kStallLimit (its sound server went away) is declared lost, and the queue
// keeps "running" without playing: the session's interruption that follows ends the playback
// as not heard, rather than as played to its end.
//
// The device is held only around playback: the stream is opened by the start that needs it
// and let go of once the queue has stood stopped for `closeAfter`, a lost one too (a sound
// server keeps a connection, a thread or ports for every open stream, and an app open all day
// plays for minutes of it). A run of messages, one started as the last ends, keeps the one stream.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/OutputQueueEvents.h"
#include "platform/audio/QueueBufferPool.h"
#include "platform/audio/Resampler.h"
#include "platform/audio/SampleRing.h"

namespace qn::platform::audio {

namespace portaudio {
class Stream;
}

class PortAudioOutputQueue : public OutputQueue {
 public:
  // How long a running stream may go without a callback before it counts as lost.
  static constexpr auto kStallLimit = std::chrono::seconds(2);
  // How long a stopped queue keeps its stream open: the next message of a conversation
  // usually comes within it, and opening the speaker again costs its start some time.
  static constexpr std::chrono::milliseconds kCloseAfter = std::chrono::seconds(10);

  // Throws std::runtime_error while the sound device is lost. Opens nothing yet.
  PortAudioOutputQueue(PcmFormat format, Callback callback, RunLoop& loop,
                       std::chrono::milliseconds closeAfter = kCloseAfter);
  ~PortAudioOutputQueue() override;

  OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) override;
  OSStatus enqueueBuffer(QueueBuffer& buffer) override;
  // Opens the stream first when it is closed (or was lost); kErrNoDevice when it cannot.
  OSStatus start() override;
  OSStatus pause() override;
  OSStatus stop(bool immediate) override;
  bool isRunning() const override;
  void setRunningListener(std::function<void()> listener) override;

 private:
  struct Pending {
    QueueBuffer* buffer;
    std::uint64_t endSample;  // device samples written to the ring once it is all in
    bool fed;
  };
  // What the realtime callback touches: kept for as long as PortAudio may call it.
  struct Realtime {
    explicit Realtime(std::size_t capacity) : ring(capacity) {}
    SampleRing ring;
    std::atomic<bool> paused{false};
    std::atomic<std::uint64_t> played{0};     // device samples taken from the ring
    std::atomic<std::uint64_t> callbacks{0};  // cycles the device asked for
    // When the first sample after the last start was taken (steady clock, ns); 0 before.
    std::atomic<std::int64_t> firstOutNs{0};
  };
  static int onAudio(const void* in, void* out, unsigned long frames, const void* timeInfo,
                     unsigned long flags, void* user);
  void feedLoop();
  // The stream for a start, opened when there is none; the reason when it cannot be.
  std::optional<std::string> open();  // mutex_ held
  // The stream is open and the queue stopped: it is to be closed at closeAt_.
  bool closeDue() const;  // mutex_ held
  // Waits for closeAt_ and closes the stream then, unless the queue starts first; false
  // when no close is due. The lock is released around the close.
  bool closeWhenIdle(std::unique_lock<std::mutex>& lock);
  void logFirstSample();                                                            // mutex_ held
  void feed();                                                                      // mutex_ held
  bool stalled(std::uint64_t& seen, std::chrono::steady_clock::time_point& since);  // mutex_ held
  void setRunning(bool running);                                                    // mutex_ held

  PcmFormat format_;
  OutputQueueEvents events_;
  const std::chrono::milliseconds closeAfter_;

  mutable std::mutex mutex_;
  // Each stream has its own: a lost one may call back until it is closed.
  std::shared_ptr<Realtime> rt_;
  std::unique_ptr<portaudio::Stream> stream_;
  int deviceRate_ = 0;
  std::unique_ptr<Resampler> resampler_;
  std::chrono::steady_clock::time_point closeAt_{};  // while stopped with the stream open
  // The last start, for the log of how soon its first sample went out.
  std::chrono::steady_clock::time_point startedAt_{};
  std::chrono::steady_clock::duration openTook_{};  // zero when the stream was already open
  bool firstLogged_ = true;
  std::condition_variable wake_;  // the feeder's: something to do, or quit
  QueueBufferPool pool_;
  std::deque<Pending> pending_;
  std::vector<std::int16_t> converted_;  // feeder only
  bool running_ = false, stopping_ = false, quit_ = false;
  std::thread feeder_;
};

}  // namespace qn::platform::audio
