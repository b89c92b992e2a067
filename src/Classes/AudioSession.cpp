#include "Classes/AudioSession.h"

#include <fmt/format.h>

#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace audio = platform::audio;

namespace {
constexpr int kActivationAttempts = 3;
constexpr auto kActivationRetry = std::chrono::seconds(1);

// Process-wide, main thread only (atomics because the recorder's stop reads the flag too).
std::atomic<bool> wasBluetooth{false};
std::atomic<bool> otherAudioPlaying{false};
std::atomic<int> interruptionCount{0};
std::atomic<bool> soundDeviceLost{false};  // one of the interruptions counted

// The one alert of a loss: taken back when the device is back.
constexpr const char* kDeviceLostAlert = "device-lost";

bool bluetoothAllowed() {
  return UserDefaults::standard().boolForKey(kBluetoothAllowedKey);
}
}  // namespace

AudioSession::AudioSession(audio::AudioBackend& backend) : backend_(backend) {
  audio::SessionEvents events;
  auto alive = std::weak_ptr<bool>(alive_);
  events.interruption = [this, alive](bool begin) {
    if (alive.lock()) interruptionListener(begin);
  };
  events.inputAvailableChanged = [this, alive](bool available) {
    if (alive.lock()) inputAvailableChanged(available);
  };
  events.routeChanged = [this, alive](const std::string& route) {
    if (alive.lock()) routeChanged(route);
  };
  events.deviceLost = [this, alive](bool lost) {
    if (alive.lock()) deviceLostChanged(lost);
  };
  logError(backend_.session().initialize(std::move(events)), "starting AudioSession");
  bool available = false;
  backend_.session().inputAvailable(available);
  inputAvailable_ = available;
  // The category decides whether the microphone may be opened at all.
  setSessionCategory();
  audioRecorder_ = std::make_unique<AudioManager>(backend_);
  audioPlayer_ = std::make_unique<AudioPlayer>(backend_);
}

AudioSession::~AudioSession() {
  alive_.reset();
  if (retryTimer_) RunLoop::main().cancelTimer(retryTimer_);
  backend_.session().watchRouteChanges(false);
  backend_.session().setActive(false);
}

bool AudioSession::wasBluetoothRouteEnabled() {
  return wasBluetooth.load();
}
bool AudioSession::isOtherAudioPlaying() {
  return otherAudioPlaying.load();
}
bool AudioSession::isInterrupted() {
  return interruptionCount.load() > 0;
}
bool AudioSession::isInterruptedByAnotherApp() {
  return interruptionCount.load() > (soundDeviceLost.load() ? 1 : 0);
}

AudioManager* AudioSession::audioRecorder() {
  return active_ && inputAvailable_ ? audioRecorder_.get() : nullptr;
}

AudioPlayer* AudioSession::audioPlayer() {
  return active_ ? audioPlayer_.get() : nullptr;
}

audio::OSStatus AudioSession::setSessionCategory() {
  auto& session = backend_.session();
  bool available = false;
  OSStatus r1 = session.inputAvailable(available);
  inputAvailable_ = available;
  OSStatus r2 = session.setCategory(available ? audio::Category::PlayAndRecord
                                              : audio::Category::MediaPlayback);
  session.setOverride(audio::Override::BluetoothInput, bluetoothAllowed());
  OSStatus r3 = setMixingProperties();
  return r1 | r2 | r3;
}

audio::OSStatus AudioSession::setMixingProperties() {
  auto& session = backend_.session();
  auto pause = UserDefaults::standard().objectForKey(kPauseBackgroundMusicKey);
  bool mix = pause && !UserDefaults::standard().boolForKey(kPauseBackgroundMusicKey);
  OSStatus r1 = session.setOverride(audio::Override::MixWithOthers, mix);
  OSStatus r2 = session.setOverride(audio::Override::DuckOthers, mix);
  if (supportsSpeakerToggle()) {
    speakerResult_ = session.setOverride(audio::Override::DefaultToSpeaker, speakerOverride_);
  } else {
    qn::log("OverrideCategoryDefaultToSpeaker toggle not supported");
    speakerResult_ = session.setOverride(audio::Override::RouteToSpeaker, speakerOverride_);
  }
  if (speakerResult_ != audio::kNoErr) {
    qn::log("Setting speaker override to {}: {}", speakerOverride_ ? 1 : 0, speakerResult_);
  }
  return r1 | r2;
}

audio::OSStatus AudioSession::wakeupSession() {
  active_ = true;
  if (bluetoothAllowed()) backend_.session().watchRouteChanges(true);
  OSStatus r = setSessionCategory();
  if (r != audio::kNoErr) return r;
  return activate();
}

audio::OSStatus AudioSession::activate() {
  if (retryTimer_) RunLoop::main().cancelTimer(retryTimer_);
  retryTimer_ = 0;
  OSStatus r = backend_.session().setActive(true);
  if (r != audio::kNoErr) activationFailed(1);
  return audio::kNoErr;
}

// Activation is retried on timers, never by sleeping on the main thread; after the last
// failure the session carries on for playback only.
void AudioSession::activationFailed(int attempt) {
  if (attempt >= kActivationAttempts) {
    qn::log("Reverting to MediaPlayback category");
    OSStatus r = backend_.session().setCategory(audio::Category::MediaPlayback);
    inputAvailable_ = false;
    audioRecorder_->standby();
    logError(r, "wakeup");
    return;
  }
  inputAvailable_ = false;  // no recorder until the session is really active
  retryTimer_ =
      RunLoop::main().postAfter(std::chrono::duration_cast<Duration>(kActivationRetry),
                                [this, attempt, alive = std::weak_ptr<bool>(alive_)] {
                                  if (!alive.lock()) return;
                                  retryTimer_ = 0;
                                  if (!active_) return;
                                  if (backend_.session().setActive(true) != audio::kNoErr) {
                                    activationFailed(attempt + 1);
                                    return;
                                  }
                                  bool available = false;
                                  backend_.session().inputAvailable(available);
                                  inputAvailable_ = available;
                                  finishWakeup();
                                });
}

void AudioSession::finishWakeup() {
  if (inputAvailable_ && !audioRecorder_->wakeup()) logError(1, "wakeup");
  if (!inputAvailable_) audioRecorder_->standby();
}

bool AudioSession::wakeup() {
  QN_CHECK_MAIN_THREAD();
  // Nothing can be opened until the device is back, which wakes the session again: trying
  // now would only count failures.
  if (deviceLost()) return false;
  otherAudioPlaying = backend_.session().otherAudioPlaying();
  OSStatus r = wakeupSession();
  if (r == audio::kNoErr && inputAvailable_) {
    bool woke = audioRecorder_->wakeup();
    if (!woke) logError(1, "wakeup");
    return woke;
  }
  audioRecorder_->standby();
  logError(r, "wakeup");
  return r == audio::kNoErr;
}

void AudioSession::standby() {
  QN_CHECK_MAIN_THREAD();
  active_ = false;
  if (retryTimer_) RunLoop::main().cancelTimer(retryTimer_);
  retryTimer_ = 0;
  audioPlayer_->cancelPlayback();
  audioRecorder_->standby();
  OSStatus r = backend_.session().setActive(false);
  if (r != audio::kNoErr) {
    logError(r, "standby");
    audioRecorder_->destroy();
    audioPlayer_->destroy();
  }
  wasBluetooth = false;
  backend_.session().watchRouteChanges(false);
}

void AudioSession::destroy() {
  QN_CHECK_MAIN_THREAD();
  standby();
  audioRecorder_->destroy();
  audioPlayer_->destroy();
}

bool AudioSession::bounce() {
  QN_CHECK_MAIN_THREAD();
  standby();
  return wakeupSession() == audio::kNoErr;
}

bool AudioSession::setSpeakerOverride(bool on) {
  QN_CHECK_MAIN_THREAD();
  speakerOverride_ = on;
  if (!active_) return true;
  OSStatus mixing = setMixingProperties();
  return mixing == audio::kNoErr && speakerResult_ == audio::kNoErr;
}

void AudioSession::inputAvailableChanged(bool available) {
  inputAvailable_ = available;
  if (!active_) return;
  qn::logLine(available ? "AudioSession: Input available" : "AudioSession: Input not available");
  RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) wakeup();
  });
}

void AudioSession::routeChanged(const std::string& route) {
  // Raised only: a headset seen since the last standby keeps cutting the tail of recordings
  // until the session stands by.
  if (route == audio::kRouteBluetoothHeadset) wasBluetooth = true;
  NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelAudioRouteChanged),
                                                       route);
}

void AudioSession::deviceLostChanged(bool lost) {
  // Like an interruption: the recording in progress ends as a release would, the message
  // playing ends unheard, and the queues are made again once the device is back.
  if (lost == deviceLost_) return;
  deviceLost_ = lost;
  soundDeviceLost = lost;
  if (!lost) AlertPresenter::shared().withdraw(kDeviceLostAlert);
  if (lost) {
    const int st = audioRecorder_->state();
    const bool recording = st == AudioManager::kRecording || st == AudioManager::kStopping;
    Analytics::shared().event(recording ? "record" : "playback", "alert", "devicelost");
    const std::string text =
        recording ? localized("alert-record-device-lost",
                              "The microphone stopped. What you said until then is being sent.")
                  : localized("alert-playback-device-lost",
                              "The sound device stopped. Messages will play once it is back.");
    Alert alert{"", text, {localized("OK", "OK")}, 0};
    alert.tag = kDeviceLostAlert;
    AlertPresenter::shared().show(std::move(alert));
  }
  interruptionListener(lost);
}

void AudioSession::interruptionListener(bool begin) {
  int before = interruptionCount.load();
  if (begin) {
    qn::log("AudioSession: Interruption begins ({})", before);
    ++interruptionCount;
    NotificationCenter::defaultCenter().postOnMainThread(
        std::string(kApplicationWillResignActiveNotification));
  } else {
    qn::log("AudioSession: Interruption ends ({})", before);
    // An end without a begin must not leave the count below zero: it would read as
    // "interrupted" forever.
    if (before > 0) --interruptionCount;
    NotificationCenter::defaultCenter().postOnMainThread(
        std::string(kApplicationDidBecomeActiveNotification));
  }
}

bool AudioSession::checkMicPermission() {
  QN_CHECK_MAIN_THREAD();
  auto& session = backend_.session();
  auto permission = session.recordPermission();
  if (permission == audio::RecordPermission::Granted) return true;
  session.requestRecordPermission([](bool granted) {
    if (granted) return;
    Analytics::shared().event("record", "alert", "noperm");
    AlertPresenter::shared().show(Alert{
        "",
        localized("alert-record-noperm",
                  "The app does not have permission to use the microphone. Please go to Settings > "
                  "Privacy > Microphone and give Ombrel access."),
        {localized("OK", "OK")},
        0});
  });
  return false;
}

void AudioSession::logError(OSStatus code, std::string_view message) {
  if (code == audio::kNoErr) return;
  reportNonFatal(fmt::format("{}: {} ({})", message, backend_.session().describe(code), code));
}

}  // namespace qn
