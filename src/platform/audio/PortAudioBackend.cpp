#include "platform/audio/PortAudioBackend.h"

#include <portaudio.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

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
// While the sound device is lost, how often it is tried again.
constexpr auto kReopenPoll = std::chrono::seconds(2);

// Null when the device did not answer.
std::optional<bool> hasMicrophone() {
  return portaudio::call<bool>([] { return Pa_GetDefaultInputDevice() != paNoDevice; });
}

// The desktop has no session manager in the phone's sense: the category decides whether
// input queues may be made, overrides are kept, the route is the speaker, permission is
// given, and microphone arrival or removal is found by polling the default input device.
// A sound server that goes away (streams lost) is reported as the device lost; a thread of
// the session then tries the device every kReopenPoll, off the main thread, and reports it
// back once it answers.
class PortAudioSession : public AudioSessionService {
 public:
  explicit PortAudioSession(RunLoop& loop)
      : loop_(loop),
        alive_(std::make_shared<bool>(true)),
        lossRelay_(std::make_shared<LossRelay>(loop)) {
    portaudio::setLossListener(
        [relay = lossRelay_, lost = [this, alive = std::weak_ptr<bool>(alive_)] {
          if (auto a = alive.lock(); a && *a) streamsLost();
        }] {
          std::lock_guard lock(relay->mutex);
          if (relay->loop) relay->loop->post(lost);
        });
  }
  ~PortAudioSession() override {
    portaudio::setLossListener({});
    {
      // A loss told from now on posts nothing; one being posted right now is waited for.
      std::lock_guard lock(lossRelay_->mutex);
      lossRelay_->loop = nullptr;
    }
    *alive_ = false;
    stopReopening();
  }

  OSStatus initialize(SessionEvents events) override {
    events_ = std::move(events);
    // A device not there yet (no sound server so far) is one lost before we came.
    if (portaudio::deviceLost())
      loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        if (auto a = alive.lock(); a && *a) streamsLost();
      });
    else
      lastInput_ = hasMicrophone().value_or(false);
    schedulePoll();
    return kNoErr;
  }
  OSStatus inputAvailable(bool& out) override {
    // While the device is lost, what was known: asking would wait on a dead server.
    if (!lost_ && !portaudio::deviceLost()) lastInput_ = hasMicrophone().value_or(lastInput_);
    out = lastInput_;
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
  bool deviceLost() override { return portaudio::deviceLost(); }
  Category category() const { return category_; }

 private:
  void schedulePoll() {
    loop_.postAfter(std::chrono::duration_cast<Duration>(kInputPoll),
                    [this, alive = std::weak_ptr<bool>(alive_)] {
                      auto a = alive.lock();
                      if (!a || !*a) return;
                      if (auto now = lost_ ? std::nullopt : hasMicrophone()) {
                        if (*now != lastInput_ && events_.inputAvailableChanged)
                          events_.inputAvailableChanged(*now);
                        lastInput_ = *now;
                      }
                      schedulePoll();
                    });
  }

  // Main loop: streams were lost.
  void streamsLost() {
    if (lost_) return;
    lost_ = true;
    qn::log("No sound device; trying it again every {} s",
            std::chrono::duration_cast<std::chrono::seconds>(kReopenPoll).count());
    if (events_.deviceLost) events_.deviceLost(true);
    stopReopening();
    {
      std::lock_guard lock(reopenMutex_);
      reopenQuit_ = false;
    }
    reopener_ = std::thread([this, alive = std::weak_ptr<bool>(alive_)] {
      ::pthread_setname_np(::pthread_self(), "audio-reopen");
      std::unique_lock lock(reopenMutex_);
      while (!reopenQuit_) {
        if (reopenWake_.wait_for(lock, kReopenPoll, [this] { return reopenQuit_; })) return;
        lock.unlock();
        const bool back = portaudio::reopen();
        lock.lock();
        if (back) {
          loop_.post([this, alive] {
            if (auto a = alive.lock(); a && *a) deviceBack();
          });
          return;
        }
      }
    });
  }

  // Main loop: the device answers again.
  void deviceBack() {
    stopReopening();
    if (!lost_) return;
    lost_ = false;
    qn::log("The sound device is back");
    if (events_.deviceLost) events_.deviceLost(false);
  }

  void stopReopening() {
    {
      std::lock_guard lock(reopenMutex_);
      reopenQuit_ = true;
    }
    reopenWake_.notify_all();
    if (reopener_.joinable()) reopener_.join();
  }

  // What the loss listener reaches instead of the session: a thread that took the listener
  // before the session let go of it may tell it after the session has gone.
  struct LossRelay {
    explicit LossRelay(RunLoop& l) : loop(&l) {}
    std::mutex mutex;
    RunLoop* loop;  // null once the session has ended
  };

  RunLoop& loop_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<LossRelay> lossRelay_;
  SessionEvents events_;
  Category category_ = Category::MediaPlayback;
  bool lastInput_ = false;
  bool lost_ = false;  // main loop
  std::thread reopener_;
  std::mutex reopenMutex_;
  std::condition_variable reopenWake_;
  bool reopenQuit_ = false;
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
  // No device yet is no reason to give up on it: the session waits for it as after a loss.
  if (const auto error = portaudio::startError(); !error.empty())
    qn::log("Audio: {}; waiting for a sound device", error);
  return std::make_unique<PortAudioBackend>(loop);
}

}  // namespace qn::platform::audio
