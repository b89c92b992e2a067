#include "platform/audio/PortAudioLibrary.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <cstdlib>

namespace qn::platform::audio::portaudio {

namespace {

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage(const char*) {}

// ALSA and JACK print each probe of a missing card or server on standard error, dozens of
// lines; what matters is said once in our own notice.
void quietSoundLibraries() {
  snd_lib_error_set_handler(&ignoreAlsaError);
  jack_set_error_function(&ignoreJackMessage);
  jack_set_info_function(&ignoreJackMessage);
  ::setenv("JACK_NO_START_SERVER", "1", 0);
}

struct Library {
  Library() {
    std::lock_guard lock(libraryMutex());
    quietSoundLibraries();
    PaError err = Pa_Initialize();
    if (err != paNoError)
      error = std::string("PortAudio could not start: ") + Pa_GetErrorText(err);
    else if (Pa_GetDeviceCount() <= 0)
      error = "no sound device found (is there a sound card or sound server?)";
  }
  ~Library() {
    std::lock_guard lock(libraryMutex());
    if (error.empty() || Pa_GetDeviceCount() >= 0) Pa_Terminate();
  }
  std::string error;
};

}  // namespace

std::mutex& libraryMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {
// Only under the lock.
bool hostStoppedCalling(PaStream* stream) {
  return Pa_IsStreamStopped(stream) == 0 && Pa_IsStreamActive(stream) == 0;
}
}  // namespace

PaError startStream(PaStream* stream) {
  std::lock_guard lock(libraryMutex());
  if (Pa_IsStreamStopped(stream) == 1) return Pa_StartStream(stream);
  return hostStoppedCalling(stream) ? paDeviceUnavailable : paNoError;
}

PaError stopStream(PaStream* stream, bool abort) {
  std::lock_guard lock(libraryMutex());
  if (Pa_IsStreamStopped(stream) == 1) return paNoError;
  if (hostStoppedCalling(stream)) return paDeviceUnavailable;
  return abort ? Pa_AbortStream(stream) : Pa_StopStream(stream);
}

void closeStream(PaStream* stream) {
  stopStream(stream, true);
  std::lock_guard lock(libraryMutex());
  if (Pa_IsStreamStopped(stream) == 1) Pa_CloseStream(stream);
}

const std::string& startError() {
  // Constructed after the mutex, so ended before it.
  libraryMutex();
  static Library library;
  return library.error;
}

}  // namespace qn::platform::audio::portaudio
