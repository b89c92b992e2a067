#include "platform/audio/PortAudioBackend.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <fmt/format.h>

#include <cstdlib>

#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/audio/FileSounds.h"
#include "platform/audio/PortAudioInputQueue.h"
#include "platform/audio/PortAudioOutputQueue.h"
#include "platform/audio/Resampler.h"

namespace qn::platform::audio {

namespace {

constexpr auto kInputPoll = std::chrono::seconds(2);

// Plays a short sound on the default speaker and waits for it. A device that does not take
// the sound's rate (the 8 kHz tones on a 48 kHz sound server) gets it resampled to its own,
// as the output queue does. The reason when it could not play.
std::optional<std::string> playOnSpeaker(std::vector<std::int16_t> samples, int rate) {
  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  if (device == paNoDevice) return "no speaker found";
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters params{};
  params.device = device;
  params.channelCount = 1;
  params.sampleFormat = paInt16;
  params.suggestedLatency = info->defaultHighOutputLatency;
  const int deviceRate = Pa_IsFormatSupported(nullptr, &params, rate) == paFormatIsSupported
                             ? rate
                             : static_cast<int>(info->defaultSampleRate);
  if (deviceRate != rate) samples = Resampler::convert(samples, rate, deviceRate);
  PaStream* stream = nullptr;
  PaError err = Pa_OpenStream(&stream, nullptr, &params, deviceRate, paFramesPerBufferUnspecified,
                              paClipOff, nullptr, nullptr);
  if (err != paNoError)
    return fmt::format("cannot open the speaker at {} Hz: {}", deviceRate, Pa_GetErrorText(err));
  err = Pa_StartStream(stream);
  if (err == paNoError)
    err = Pa_WriteStream(stream, samples.data(), static_cast<unsigned long>(samples.size()));
  Pa_StopStream(stream);
  Pa_CloseStream(stream);
  // A late start of the stream only loses a moment of the sound.
  if (err != paNoError && err != paOutputUnderflowed)
    return fmt::format("the speaker failed: {}", Pa_GetErrorText(err));
  return std::nullopt;
}

// The desktop has no session manager in the phone's sense: the category decides whether
// input queues may be made, overrides are kept, the route is the speaker, permission is
// given, and microphone arrival or removal is found by polling the default input device.
class PortAudioSession : public AudioSessionService {
 public:
  explicit PortAudioSession(RunLoop& loop) : loop_(loop), alive_(std::make_shared<bool>(true)) {}
  ~PortAudioSession() override { *alive_ = false; }

  OSStatus initialize(SessionEvents events) override {
    events_ = std::move(events);
    lastInput_ = Pa_GetDefaultInputDevice() != paNoDevice;
    schedulePoll();
    return kNoErr;
  }
  OSStatus inputAvailable(bool& out) override {
    out = Pa_GetDefaultInputDevice() != paNoDevice;
    return kNoErr;
  }
  OSStatus setCategory(Category category) override {
    category_ = category;
    return kNoErr;
  }
  OSStatus setOverride(Override, bool) override { return kNoErr; }
  OSStatus setActive(bool) override { return kNoErr; }
  void watchRouteChanges(bool) override {}
  std::string currentRoute() override { return kRouteSpeaker; }
  bool otherAudioPlaying() override { return false; }
  RecordPermission recordPermission() override { return RecordPermission::Granted; }
  void requestRecordPermission(std::function<void(bool)> answer) override {
    loop_.post([answer = std::move(answer)] { answer(true); });
  }
  std::string describe(OSStatus status) override { return describeAudioStatus(status); }
  Category category() const { return category_; }

 private:
  void schedulePoll() {
    loop_.postAfter(std::chrono::duration_cast<Duration>(kInputPoll),
                    [this, alive = std::weak_ptr<bool>(alive_)] {
                      auto a = alive.lock();
                      if (!a || !*a) return;
                      bool now = Pa_GetDefaultInputDevice() != paNoDevice;
                      if (now != lastInput_ && events_.inputAvailableChanged)
                        events_.inputAvailableChanged(now);
                      lastInput_ = now;
                      schedulePoll();
                    });
  }

  RunLoop& loop_;
  std::shared_ptr<bool> alive_;
  SessionEvents events_;
  Category category_ = Category::MediaPlayback;
  bool lastInput_ = false;
};

class PortAudioBackend : public AudioBackend {
 public:
  explicit PortAudioBackend(RunLoop& loop)
      : loop_(loop),
        session_(loop),
        sounds_(
            loop, [](std::string) {},
            [this](const wav::Sound& s, float volume) { playShort(s, volume); }) {}

  ~PortAudioBackend() override {
    std::lock_guard lock(playersMutex_);
    for (auto& t : players_) t.join();
  }

  std::unique_ptr<InputQueue> newInputQueue(PcmFormat format, InputQueue::Callback callback,
                                            OSStatus& status) override {
    if (session_.category() != Category::PlayAndRecord) {
      status = kErrNotAllowed;
      return nullptr;
    }
    try {
      status = kNoErr;
      return std::make_unique<PortAudioInputQueue>(format, std::move(callback));
    } catch (const std::exception& e) {
      qn::log("Audio input: {}", e.what());
      status = kErrNoDevice;
      return nullptr;
    }
  }

  std::unique_ptr<OutputQueue> newOutputQueue(PcmFormat format, OutputQueue::Callback callback,
                                              OSStatus& status) override {
    try {
      status = kNoErr;
      return std::make_unique<PortAudioOutputQueue>(format, std::move(callback), loop_);
    } catch (const std::exception& e) {
      qn::log("Audio output: {}", e.what());
      status = kErrNoDevice;
      return nullptr;
    }
  }

  AudioSessionService& session() override { return session_; }
  SystemSounds& sounds() override { return sounds_; }
  bool screenReaderRunning() override { return Application::shared().isVoiceOverRunning(); }

 private:
  // A short sound on a second stream of its own, so it mixes with a playing message.
  void playShort(const wav::Sound& sound, float volume) {
    std::vector<std::int16_t> samples = sound.samples;
    for (auto& s : samples) s = static_cast<std::int16_t>(s * volume);
    std::lock_guard lock(playersMutex_);
    players_.emplace_back([samples = std::move(samples), rate = sound.sampleRate]() mutable {
      if (auto failure = playOnSpeaker(std::move(samples), rate))
        qn::log("Short sound not played: {}", *failure);
    });
  }

  RunLoop& loop_;
  PortAudioSession session_;
  FileSounds sounds_;
  std::mutex playersMutex_;
  std::list<std::thread> players_;
};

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

// Pa_Initialize once per process, with a clear error when there is nothing to play on.
struct PortAudioLibrary {
  PortAudioLibrary() {
    quietSoundLibraries();
    PaError err = Pa_Initialize();
    if (err != paNoError)
      error = std::string("PortAudio could not start: ") + Pa_GetErrorText(err);
    else if (Pa_GetDeviceCount() <= 0)
      error = "no sound device found (is there a sound card or sound server?)";
  }
  ~PortAudioLibrary() {
    if (error.empty() || Pa_GetDeviceCount() >= 0) Pa_Terminate();
  }
  std::string error;
};

}  // namespace

std::unique_ptr<AudioBackend> makePortAudioBackend(RunLoop& loop) {
  static PortAudioLibrary library;
  if (!library.error.empty()) throw std::runtime_error(library.error);
  return std::make_unique<PortAudioBackend>(loop);
}

}  // namespace qn::platform::audio
