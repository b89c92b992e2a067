#include "platform/audio/PortAudioLibrary.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <fmt/format.h>

#include <cstdlib>
#include <stdexcept>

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

// Only under the lock.
bool hostStoppedCalling(PaStream* stream) {
  return Pa_IsStreamStopped(stream) == 0 && Pa_IsStreamActive(stream) == 0;
}

}  // namespace

std::mutex& libraryMutex() {
  static std::mutex mutex;
  return mutex;
}

PaStream* openStream(Direction direction, int& rate, Latency latency, PaStreamCallback* callback,
                     void* user) {
  const bool input = direction == Direction::Input;
  const char* what = input ? "microphone" : "speaker";
  std::lock_guard lock(libraryMutex());
  const PaDeviceIndex device = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) throw std::runtime_error(fmt::format("no {} found", what));
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = 1;
  params.sampleFormat = paInt16;
  params.suggestedLatency = input ? (latency == Latency::Low ? info->defaultLowInputLatency
                                                             : info->defaultHighInputLatency)
                                  : (latency == Latency::Low ? info->defaultLowOutputLatency
                                                             : info->defaultHighOutputLatency);
  const PaStreamParameters* in = input ? &params : nullptr;
  const PaStreamParameters* out = input ? nullptr : &params;
  if (rate == 0 || Pa_IsFormatSupported(in, out, rate) != paFormatIsSupported)
    rate = static_cast<int>(info->defaultSampleRate);
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, in, out, rate, paFramesPerBufferUnspecified, paClipOff,
                              callback, user);
  if (err != paNoError)
    throw std::runtime_error(
        fmt::format("cannot open the {} at {} Hz: {}", what, rate, Pa_GetErrorText(err)));
  return stream;
}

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
