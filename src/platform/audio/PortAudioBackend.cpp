#include "platform/audio/PortAudioBackend.h"

#include <portaudio.h>

#include <stdexcept>
#include <string>

#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/audio/FileSounds.h"
#include "platform/audio/PortAudioInputQueue.h"
#include "platform/audio/PortAudioLibrary.h"
#include "platform/audio/PortAudioOutputQueue.h"
#include "platform/audio/PortAudioSoundPlayer.h"

namespace qn::platform::audio {

namespace {

constexpr auto kInputPoll = std::chrono::seconds(2);

bool hasMicrophone() {
  return portaudio::exclusive([] { return Pa_GetDefaultInputDevice() != paNoDevice; });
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
    lastInput_ = hasMicrophone();
    schedulePoll();
    return kNoErr;
  }
  OSStatus inputAvailable(bool& out) override {
    out = hasMicrophone();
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
                      bool now = hasMicrophone();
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
        shortSounds_(loop),
        sounds_(
            loop, [](std::string) {},
            [this](const wav::Sound& s, float volume) { shortSounds_.play(s, volume); }) {}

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
  RunLoop& loop_;
  PortAudioSession session_;
  PortAudioSoundPlayer shortSounds_;
  FileSounds sounds_;
};

}  // namespace

std::unique_ptr<AudioBackend> makePortAudioBackend(RunLoop& loop) {
  if (const auto& error = portaudio::startError(); !error.empty()) throw std::runtime_error(error);
  return std::make_unique<PortAudioBackend>(loop);
}

}  // namespace qn::platform::audio
