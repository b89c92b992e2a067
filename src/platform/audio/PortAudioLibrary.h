#pragma once
// The PortAudio library and the one thread that calls it. Its calls are not safe from several
// threads at once (its JACK host API names a new stream's ports from one shared counter and
// hands each started stream to the server's thread through a single slot), and a call can
// block on a sound server that hangs or went away (Pa_Terminate waits for a stopped JACK
// server; the ALSA host through PulseAudio's plugin waits on a mutex in Pa_StartStream). So
// every call runs on the device thread, and whoever asks waits for the answer a bounded time.
// A call that does not answer in time means the server is gone: every stream open at that
// moment is lost, as it is when its owner finds that it no longer calls back, and until the
// stuck call returns every other call fails at once. The thread is never replaced, so a
// second thread never enters the library beside one stuck in it. A lost stream is never
// started or stopped again, and is closed only once the device answers again (reopen()):
// before that a close could wait on the server it lost, and after it a lost stream left open
// would keep the library's threads for it. A library that finds no device at its start
// counts as lost too. Stream callbacks never come here.
#include <portaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qn::platform::audio::portaudio {

// How long a caller waits for the device thread: a healthy server answers in milliseconds,
// a loaded machine in a few hundred.
inline constexpr auto kCallLimit = std::chrono::seconds(3);

// The wait of every call from now on (kCallLimit until set). For tests on a machine many
// times slower than a desktop (a sanitizer's build on a loaded machine), where starting the
// library alone can take longer than kCallLimit: they wait longer for an answer, and as long
// as kCallLimit only where the call must be given up on.
void setCallLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds callLimit();

// Starts the library unless it runs; empty when it runs and found a device, else the reason
// in one line (the device then counts as lost).
std::string startError();

// Runs `call` on the device thread (at once when already there) and answers its result, or
// nothing when the device did not answer within callLimit(), or at once while an earlier call
// is still stuck in the library. A call already running when its caller stops waiting still
// ends later (it must own what it touches); one that has not started by then never runs.
// Made for bool, int and double.
template <class R>
std::optional<R> call(std::function<R()> call);

enum class Direction { Input, Output };
enum class Latency { Low, High };

// One stream on the default microphone or speaker: mono, 16 bits, with `callback` given the
// user data `user`, which is kept as long as PortAudio may call it (a lost stream's until the
// library restarts or the process ends).
class Stream {
 public:
  // At `rate` when the device takes it, else (and when `rate` is 0) at the device's own rate,
  // which `rate` then holds. Throws std::runtime_error naming the failure in one line (also
  // while the device is lost, and when it does not answer).
  Stream(Direction direction, int& rate, Latency latency, PaStreamCallback* callback,
         std::shared_ptr<void> user);
  ~Stream();  // closes it; a lost one only once the device has answered since its loss
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Starts it unless it runs; paDeviceUnavailable once it is lost. A stream that does not
  // start is lost.
  PaError start();
  // Stops a started stream, at once (`abort`) or once what it holds has played.
  PaError stop(bool abort);
  // Its owner found it dead (no callback for too long): it and every stream open with it
  // are lost, and the loss is told.
  void declareLost();
  bool lost() const;
  // Now on the stream's clock, in seconds; 0 when it cannot be read.
  double time() const;
  double outputLatency() const { return outputLatency_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  double outputLatency_ = 0;
};

// Told (on whatever thread found it) each time streams are lost: the sound server went away.
// A thread that took the listener just before it was replaced or cleared still tells it
// after: what it reaches is held by a token that outlives its owner, never by that owner's
// pointer.
void setLossListener(std::function<void()> listener);
// For tests: run on the telling thread between taking the listener and telling it (nothing
// until set), where a test ends the listener's owner.
void setBeforeTellingLoss(std::function<void()> hook);
// Streams were lost and the device has not been opened again since.
bool deviceLost();
// Tries the default speaker again and answers whether it answers: restarts the library first
// when it found no device or its host API holds a dead server connection (JACK). Once it
// answers, the lost streams no one holds any more are closed. Waits up to callLimit(): not
// for the main thread.
bool reopen();

}  // namespace qn::platform::audio::portaudio
