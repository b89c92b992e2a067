#pragma once
// The one coordinator of everything the user says and hears; the application delegate owns
// it for the whole process and every screen that records or plays goes through it. Main
// thread only.
//
// The recording side (MessageAudioControllerRecording.cpp): the checks before a recording,
// the recorder started together with its streamed upload, the beeps, stopping, the voice
// changer's test recording, and what follows the server's answer
// (MessageAudioControllerSubmission.cpp). The playback side (queue, flood mode, tones,
// deletion) lives in its own files and adds its members in the marked section below.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/AudioSession.h"
#include "Classes/ContactResolution.h"
#include "Classes/Location.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/store/ObjectContext.h"

namespace qn {

class SubmitJobOperation;

inline constexpr std::string_view kQuarnelJobStarted = "kQuarnelJobStarted";
inline constexpr std::string_view kQuarnelMessageSubmitted = "kQuarnelMessageSubmitted";
inline constexpr std::string_view kQuarnelAudioSettingsChanged = "kQuarnelAudioSettingsChanged";
inline constexpr std::string_view kQuarnelAudioCancelled = "kQuarnelAudioCancelled";

class MessageAudioController {
 public:
  MessageAudioController(platform::audio::AudioBackend& backend, OperationQueue& networkOpQueue,
                         store::ObjectContext& managedObjectContext);
  ~MessageAudioController();
  MessageAudioController(const MessageAudioController&) = delete;
  MessageAudioController& operator=(const MessageAudioController&) = delete;

  // --- Recording ---
  // True when a recording and its upload run (or an earlier one goes on).
  bool startRecordingWithLocation(std::optional<Location> location);
  // True when a recording was stopped.
  bool stopRecording();
  // The voice changer's recording: no checks of network, sender or recipient, no upload.
  bool startRecordingForTest(std::shared_ptr<AudioManagerDelegate> delegate);
  // True when the recorder is idle and stopped.
  bool standbyRecording();
  bool checkInputAvailable();
  void updateAudioManagerSettings();
  void updateAudioRouteSettings(const Notification&) {}

  // --- Life cycle ---
  void appWillResignActive(const Notification&);
  void appDidBecomeActive(const Notification&);

  // --- The server's answer to an upload ---
  void jobSubmitted(const Notification& notification);
  void jobSubmitFailed(const Notification& notification);

  // Shows the unresolved-recipient screen for an upload refused with -120 or -123: the
  // upload's state, the recipient it was sent to and the candidates the server named. The
  // people screens install it; until then the screen's text is shown as an alert.
  using UnresolvedRecipientPresenter = std::function<void(
      int state, const Contact& recipient, const std::vector<ContactResolution>& candidates)>;
  static void setUnresolvedRecipientPresenter(UnresolvedRecipientPresenter presenter);
  // The explanation the unresolved-recipient screen opens with.
  static std::string unresolvedRecipientText(int state, const Contact& recipient,
                                             const std::vector<ContactResolution>& candidates);

  AudioSession& audioSession() { return *audioSession_; }
  std::shared_ptr<SubmitJobOperation> activeSubmitOp() const { return activeSubmitOp_; }
  bool isActive() const { return isActive_; }
  bool isRecording() const { return isRecording_; }

  // Process-wide: whether tones bounce the session rather than wake the recorder (never
  // on this platform).
  static bool shouldBounceAudioSession() { return false; }

  // --- Playback (MessageAudioControllerPlayback.cpp) ---
  bool isPlaying() const { return isPlaying_; }
  // Plays the next queued message, if any.
  void queueNextMessage();
  // Frees the loaded alert sound.
  void disposePreviousSound();

 private:
  void registerObservers();
  void playBeepWithSound(const std::string& name);
  void playBeepForRecordingStart();
  void playBeepForRecordingEnd();
  // Takes the playing message's end notification from the player and reports it cancelled,
  // so a message cut off by the session going away is not marked played.
  void cancelPlaybackNotification();
  void pausePlayer();
  bool resumePlayer();

  platform::audio::AudioBackend& backend_;
  std::unique_ptr<AudioSession> audioSession_;
  OperationQueue& networkOpQueue_;
  store::ObjectContext& managedObjectContext_;
  std::shared_ptr<SubmitJobOperation> activeSubmitOp_;
  bool isActive_ = false;
  bool isRecording_ = false;
  bool updatingSettings_ = false;  // re-entry guard of updateAudioManagerSettings
  int beepsPlaying_ = 0;

  // --- Playback state (its files add the queue, flood mode and downloads here) ---
  bool isPlaying_ = false;

  ObserverSet observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
