#pragma once
// The process's audio session and its two engines. It picks the category (play-and-record
// with a microphone, else playback only), lets a Bluetooth headset be the microphone when
// the user allows it, decides whether other programs' audio keeps playing, routes to the
// loudspeaker, follows microphone and route changes, and turns interruptions into the
// application's own resign-active and become-active notifications. Main thread only.
#include <atomic>
#include <memory>
#include <string>

#include "Classes/AudioManager.h"
#include "Classes/AudioPlayer.h"
#include "platform/RunLoop.h"

namespace qn {

class AudioSession {
 public:
  using OSStatus = platform::audio::OSStatus;

  explicit AudioSession(platform::audio::AudioBackend& backend);
  ~AudioSession();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  bool wakeup();
  void standby();
  void destroy();
  bool bounce();
  // Answers whether every setting took, the loudspeaker included.
  bool setSpeakerOverride(bool on);

  // Null unless the session is active (and, for the recorder, a microphone is usable).
  AudioManager* audioRecorder();
  AudioPlayer* audioPlayer();
  bool active() const { return active_.load(); }
  bool inputAvailable() const { return inputAvailable_.load(); }
  // The sound device went away and has not come back yet.
  bool deviceLost() { return deviceLost_ || backend_.session().deviceLost(); }

  void inputAvailableChanged(bool available);
  OSStatus setSessionCategory();
  OSStatus setMixingProperties();
  OSStatus wakeupSession();
  void logError(OSStatus code, std::string_view message);

  // Whether the user lets us use the microphone. While the first prompt is still open this
  // answers false; the user presses again once they have answered.
  bool checkMicPermission();

  static bool wasBluetoothRouteEnabled();
  static bool isOtherAudioPlaying();
  static bool isInterrupted();
  // Interrupted by something else than the sound device going away (a call, an alarm): a
  // lost device comes back by itself, a new start of the app would not bring it sooner.
  static bool isInterruptedByAnotherApp();
  // Whether the "default to speaker" setting exists; the desktop uses the route override.
  static bool supportsSpeakerToggle() { return false; }
  // Whether the speaker setting can act here: without an earpiece all sound goes one way.
  bool hasEarpiece() { return backend_.session().hasEarpiece(); }

 private:
  void interruptionListener(bool begin);
  // The sound device went away (the user is told once) or came back: an interruption.
  void deviceLostChanged(bool lost);
  void routeChanged(const std::string& route);
  OSStatus activate();
  void activationFailed(int attempt);
  void finishWakeup();

  platform::audio::AudioBackend& backend_;
  std::unique_ptr<AudioManager> audioRecorder_;
  std::unique_ptr<AudioPlayer> audioPlayer_;
  std::atomic<bool> active_{false}, inputAvailable_{false};
  bool speakerOverride_ = false;
  bool deviceLost_ = false;
  OSStatus speakerResult_ = 0;
  RunLoop::TimerId retryTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
