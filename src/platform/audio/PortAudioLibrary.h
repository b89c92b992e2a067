#pragma once
// The PortAudio library: started once per process, and one lock that every call into it
// takes. Its calls are not safe from several threads at once: its JACK host API names a new
// stream's ports from one shared counter and hands each started stream to the server's thread
// through a single slot, so two streams opened or started together clash (a port refused as
// "Insufficient memory", then JACK's own assertion). Stream callbacks never take the lock
// (stopping a stream waits for them).
#include <portaudio.h>

#include <mutex>
#include <string>
#include <utility>

namespace qn::platform::audio::portaudio {

// Starts the library on the first call; empty when it started and found a device, else the
// reason in one line.
const std::string& startError();

std::mutex& libraryMutex();

// Runs `call` with the library to itself and answers its result.
template <class Call>
decltype(auto) exclusive(Call&& call) {
  std::lock_guard lock(libraryMutex());
  return std::forward<Call>(call)();
}

enum class Direction { Input, Output };
enum class Latency { Low, High };
// Opens a mono 16-bit stream with `callback` on the default microphone or speaker: at `rate`
// when the device takes it, else (and when `rate` is 0) at the device's own rate, which `rate`
// then holds. Throws std::runtime_error naming the failure in one line.
PaStream* openStream(Direction direction, int& rate, Latency latency, PaStreamCallback* callback,
                     void* user);
// Starts a stream unless it runs; paDeviceUnavailable for one its host stopped calling.
PaError startStream(PaStream* stream);
// Stops a started stream, at once (`abort`) or once what it holds has played; the library's
// answer. A stream whose host stopped calling it by itself (our callbacks never ask to end:
// a JACK server that went away) is left as it is, since stopping it would wait ten minutes
// for that server.
PaError stopStream(PaStream* stream, bool abort);
// Stops the stream at once as above and closes it; one left running is not closed either.
void closeStream(PaStream* stream);

}  // namespace qn::platform::audio::portaudio
