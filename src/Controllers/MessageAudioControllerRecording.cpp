#include <utility>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/SubmitJobOperation.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

void alert(std::string_view key, std::string_view english) {
  NetworkClient::showAlertWithMsg(localized(key, english));
}
}  // namespace

MessageAudioController::MessageAudioController(platform::audio::AudioBackend& backend,
                                               OperationQueue& networkOpQueue,
                                               store::ObjectContext& managedObjectContext)
    : backend_(backend),
      audioSession_(std::make_unique<AudioSession>(backend)),
      networkOpQueue_(networkOpQueue),
      managedObjectContext_(managedObjectContext),
      unsavedSent_(std::make_shared<UnsavedSentMessages>(UnsavedSentMessages::profileFolder())) {
  updateAudioManagerSettings();
  registerObservers();
}

MessageAudioController::~MessageAudioController() {
  observers_.clear();
  alive_.reset();
}

void MessageAudioController::registerObservers() {
  auto on = [this](std::string_view name,
                   void (MessageAudioController::*handler)(const Notification&)) {
    observers_.add(std::string(name),
                   [this, handler](const Notification& n) { (this->*handler)(n); });
  };
  on(kApplicationWillResignActiveNotification, &MessageAudioController::appWillResignActive);
  on(kApplicationWillTerminateNotification, &MessageAudioController::appWillResignActive);
  on(kApplicationDidBecomeActiveNotification, &MessageAudioController::appDidBecomeActive);
  on(kQuarnelJobSubmitted, &MessageAudioController::jobSubmitted);
  on(kQuarnelJobSubmitFailed, &MessageAudioController::jobSubmitFailed);
  on(kQuarnelAudioRouteChanged, &MessageAudioController::updateAudioRouteSettings);
  on(kQuarnelMessageReceived, &MessageAudioController::messageReceived);
  on(kQuarnelMessageRedacted, &MessageAudioController::messageRedacted);
  on(kQuarnelCancelPlayback, &MessageAudioController::cancelPlayback);
  on(kQuarnelAudioFetched, &MessageAudioController::messageAudioFetched);
  on(kQuarnelAudioStarted, &MessageAudioController::messageAudioStarted);
  on(kQuarnelAudioFinished, &MessageAudioController::messageAudioFinished);
  on(kQuarnelAudioCancelled, &MessageAudioController::messageAudioCancelled);
  on(kApplicationDidEnterBackgroundNotification, &MessageAudioController::cancelPlayback);
  observers_.add(std::string(kQuarnelAudioSettingsChanged),
                 [this](const Notification&) { updateAudioManagerSettings(); });
  // The disk took a save: heard messages whose played state it refused may go in now.
  observers_.add(std::string(kQuarnelStoreSaved),
                 [this](const Notification&) { saveHeardSoon(/*afterRetryDelay=*/false); });
}

void MessageAudioController::updateAudioManagerSettings() {
  QN_CHECK_MAIN_THREAD();
  if (updatingSettings_) return;
  updatingSettings_ = true;
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clear{updatingSettings_};
  auto& defaults = UserDefaults::standard();
  if (!audioSession_->setSpeakerOverride(defaults.boolForKey(kPlaybackModeKey))) {
    defaults.setBool(kPlaybackModeKey, false);
    NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioSettingsChanged));
  }
}

void MessageAudioController::appWillResignActive(const Notification&) {
  QN_CHECK_MAIN_THREAD();
  log("AudioController: App resigned active");
  becameActivePending_ = false;  // the next activation queues what this one did not
  isActive_ = false;
  endRecordingAsRelease();
  // A message cut off by an interruption (a call, the sound device going away) is not
  // heard: it stays unplayed and plays first once the interruption is over.
  if (playingMessageID_ && AudioSession::isInterrupted() && !isWaiting(*playingMessageID_))
    playQueue_.push_front({*playingMessageID_, isReplaying_});
  cancelPlaybackNotification();
  audioSession_->destroy();
  disposePreviousSound();
}

void MessageAudioController::finishSendingBeforeQuit(Duration limit) {
  QN_CHECK_MAIN_THREAD();
  // The tail is cut at once, as resigning active cuts it: the upload ends with what was
  // captured, without waiting for the device.
  endRecordingAsRelease();
  answered(nullptr);
  if (unanswered_.empty()) return;
  log("Waiting for {} uploads before quitting", unanswered_.size());
  RunLoop::main().runUntil(
      [this] {
        answered(nullptr);
        return unanswered_.empty();
      },
      limit);
}

void MessageAudioController::answered(const SubmitJobOperation* upload) {
  std::erase_if(unanswered_, [upload](const std::weak_ptr<SubmitJobOperation>& u) {
    auto op = u.lock();
    return !op || op.get() == upload;
  });
}

void MessageAudioController::appDidBecomeActive(const Notification&) {
  QN_CHECK_MAIN_THREAD();
  log("AudioController: App became active");
  isActive_ = true;
  audioSession_->wakeup();
  becameActivePending_ = true;
  RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) catchUpAfterBecomingActive();
  });
}

void MessageAudioController::storeOpened() {
  QN_CHECK_MAIN_THREAD();
  storedUnplayedQueued_ = false;
  if (!isActive_) return;
  becameActivePending_ = true;
  catchUpAfterBecomingActive();
}

void MessageAudioController::catchUpAfterBecomingActive() {
  QN_CHECK_MAIN_THREAD();
  if (!std::exchange(becameActivePending_, false)) return;
  saveHeard();  // heard by an earlier run (or before) on a disk that was full
  storeKeptSentMessages();
  queueStoredUnplayed();
  retryFailedDownloads();
  queueNextMessage();
}

void MessageAudioController::cancelPlaybackNotification() {
  AudioPlayer* player = audioSession_->audioPlayer();
  if (!player || !player->notificationAfterPlayback()) return;
  Notification pending = *player->notificationAfterPlayback();
  player->setNotificationAfterPlayback(std::nullopt);
  postCancelled(pending.userInfo);
}

bool MessageAudioController::standbyRecording() {
  QN_CHECK_MAIN_THREAD();
  AudioManager* recorder = audioSession_->audioRecorder();
  if (recorder && recorder->state() == AudioManager::kQueueIdle) return true;
  return recorder ? recorder->standby() : false;
}

bool MessageAudioController::checkInputAvailable() {
  if (!audioSession_->checkMicPermission()) return false;
  // A lost sound device has no microphone until it is back.
  if (audioSession_->inputAvailable() && !audioSession_->deviceLost()) return true;
  // A desktop has no built-in microphone to count on and no phone calls to blame.
  alert("alert-replay-nodevice-desktop",
        "No microphone or sound device was found. Check that one is connected and that the "
        "sound server (such as PipeWire or PulseAudio) is running.");
  Analytics::shared().event("record", "alert", "nomic");
  return false;
}

void MessageAudioController::playBeepWithSound(const std::string& name) {
  auto file = Config::shared().resourceDir() / (name + ".aif");
  // The player is kept until it finishes; a missing file plays nothing.
  if (backend_.sounds().playFile(file, 1.0f, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) --beepsPlaying_;
      }))
    ++beepsPlaying_;
}

void MessageAudioController::playBeepForRecordingStart() {
  AudioManager* recorder = audioSession_->audioRecorder();
  if (recorder && recorder->shouldPlayBeepWhenRecording()) playBeepWithSound("recstart");
}

void MessageAudioController::playBeepForRecordingEnd() {
  AudioManager* recorder = audioSession_->audioRecorder();
  if (recorder && recorder->shouldPlayBeepWhenRecording()) playBeepWithSound("recstop");
}

void MessageAudioController::pausePlayer() {
  if (AudioPlayer* player = audioSession_->audioPlayer()) player->pause();
}

bool MessageAudioController::resumePlayer() {
  AudioPlayer* player = audioSession_->audioPlayer();
  return player && player->resume();
}

bool MessageAudioController::startRecordingWithLocation(std::optional<Location> location) {
  QN_CHECK_MAIN_THREAD();
  if (isRecording_) return true;
  if (!NetworkClient::checkOnlineAndRegistered() || !checkInputAvailable()) return false;
  Contact sender = Contact::initWithPrefsPrefix(kSenderPrefix);
  if (!sender.isValid()) {
    alert("alert-setup-selectyourself", "Please select yourself in the Contact List first.");
    Analytics::shared().event("submit", "alert", "selectyourself");
    return false;
  }
  Contact recipient = Contact::initWithPrefsPrefix(kRecipientPrefsPrefix);
  if (!recipient.isValid()) {
    alert("alert-recipient-choose", "Please choose a recipient first.");
    Analytics::shared().event("submit", "alert", "norecipient");
    return false;
  }
  bool hasAddresses = recipient.addresses && !recipient.addresses->empty();
  if (!hasAddresses && recipient.userID.value_or("").empty()) {
    alert("alert-recipient-noaddrs",
          "This contact has no email or phone number information.\n\nPlease choose another "
          "contact, or edit this contact to add at least one phone number or email address.");
    Analytics::shared().event("submit", "alert", "noaddress");
    return false;
  }

  isRecording_ = true;
  pausePlayer();
  if (!audioSession_->audioRecorder()) audioSession_->wakeup();
  AudioManager* recorder = audioSession_->audioRecorder();
  if (recorder && recorder->state() == AudioManager::kStopping) {
    // Pressed again during the last message's tail: that recording and its upload go on.
    auto upload = std::dynamic_pointer_cast<SubmitJobOperation>(recorder->audioManagerDelegate());
    if (upload && recorder->continueRecordingIfStopping()) {
      activeSubmitOp_ = upload;
      return true;
    }
    // The tail of a test recording (or one that just ended): end it now, start afresh.
    if (!upload) recorder->standby();
  }
  if (recorder && recorder->startRecording()) {
    playBeepForRecordingStart();
    auto op = std::make_shared<SubmitJobOperation>(recorder->getDataBuffer(),
                                                   std::string(kSpeexContentType));
    recorder->setAudioManagerDelegate(op);
    op->setQueryString(recipient.queryString() + "&list=1");
    op->setObject(recipient);
    op->setLocation(std::move(location));
    op->setKeepAccepted([unsaved = unsavedSent_](const SubmitJobOperation& accepted) {
      // A message to oneself comes back through the message list.
      if (accepted.activeUserID() == NetworkClient::username().value_or("")) return false;
      return unsaved->keepAccepted(sentMessageOf(accepted));
    });
    activeSubmitOp_ = op;
    unanswered_.push_back(op);
    NotificationCenter::defaultCenter().post(std::string(kQuarnelJobStarted), recipient);
    networkOpQueue_.addOperation(op);
    return true;
  }
  isRecording_ = false;
  resumePlayer();
  alert("alert-record-nodevice", "Could not enable recording device.");
  Analytics::shared().event("record", "alert", "nodevice");
  return false;
}

bool MessageAudioController::stopRecording() {
  QN_CHECK_MAIN_THREAD();
  if (!isRecording_) return false;
  playBeepForRecordingEnd();
  AudioManager* recorder = audioSession_->audioRecorder();
  bool stopped = recorder && recorder->stopRecording();
  isRecording_ = false;
  // The recorder captures the tail and ends the recording itself; the upload, still its
  // delegate, then sends the end byte. A press during the tail finds it there.
  activeSubmitOp_.reset();
  if (!stopped) {
    alert("alert-jobsubmit-failed", "Recording was interrupted. Please try again.");
    Analytics::shared().event("record", "alert", "interrupted");
  }
  QNUIUtils::accessibilityAnnouncement(localized("voiceover-done-recording", "Done Recording"));
  if (!resumePlayer()) queueNextMessage();
  return true;
}

void MessageAudioController::endRecordingAsRelease() {
  QN_CHECK_MAIN_THREAD();
  stopRecording();
  AudioManager* recorder = audioSession_->audioRecorder();
  if (recorder && recorder->state() == AudioManager::kStopping) recorder->standby();
}

bool MessageAudioController::startRecordingForTest(std::shared_ptr<AudioManagerDelegate> delegate) {
  QN_CHECK_MAIN_THREAD();
  // A message recording is running: refuse, or the test screen's release would end it.
  if (isRecording_) return false;
  if (!checkInputAvailable()) return false;
  isRecording_ = true;
  pausePlayer();
  if (!audioSession_->audioRecorder()) audioSession_->wakeup();
  AudioManager* recorder = audioSession_->audioRecorder();
  // A message's tail still feeding its upload ends first, so the upload keeps its delegate
  // calls and sends its end byte.
  if (recorder && recorder->state() == AudioManager::kStopping) recorder->standby();
  if (recorder) recorder->setAudioManagerDelegate(std::move(delegate));
  if (recorder && recorder->startRecording()) {
    playBeepForRecordingStart();
    return true;
  }
  isRecording_ = false;
  return false;
}

}  // namespace qn
