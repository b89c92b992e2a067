// The playback side of the coordinator: which message plays when, the play queue, the audio
// downloads it waits for, cancelling, and deleting single messages.
//
// The play queue holds every message waiting for its turn in the order it was asked for,
// including those whose audio is still being downloaded: a download that ends early does
// not let its message jump the queue, and a replay of several messages plays in the order
// the screen asked. Only the player's own end of the playing message ends a playback; the
// notifications downloads post about other messages never do.
#include <fmt/format.h>

#include <algorithm>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNMessageXML.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/MarkMessageOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "codec/EncodedStream.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr auto kDialogDelay = std::chrono::milliseconds(250);
constexpr int kRecordedAudioRate = 16000;
// How often heard messages whose played state the disk refused are tried again.
constexpr auto kHeardRetry = std::chrono::seconds(5);

// At most one "could not play" alert waits at a time, whatever coordinator scheduled it.
bool messageDialogInProgress = false;

std::optional<std::string> messageIDOf(const Notification& n) {
  const Value* id = n.info(kMsgIDKey);
  return id && id->string() ? std::optional(*id->string()) : std::nullopt;
}
}  // namespace

int MessageAudioController::parseSampleRate(std::optional<std::string_view> contentType) {
  return codec::parseSampleRate(contentType);
}

std::vector<std::string> MessageAudioController::playQueue() const {
  std::vector<std::string> ids;
  for (const auto& w : playQueue_) ids.push_back(w.messageID);
  return ids;
}

void MessageAudioController::messageReceived(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto id = messageIDOf(notification);
  if (!id) return;
  const bool isReplay = notification.info("isReplay") != nullptr;
  catchUpAfterBecomingActive();  // the stored ones keep their turn before this one
  // One was stored just now: the store may take the sent ones set aside as well.
  storeKeptSentMessages();
  // Left stored and unplayed for the next run that plays.
  saveHeard();  // an arrival: the disk may have room again
  if (!isReplay && !playsIncoming_) return;
  if (!isReplay) retryFailedDownloads();  // a new list: the failed ones keep their turn first
  playOrQueueMessageWithID(*id, isReplay);
}

void MessageAudioController::setPlaysIncoming(bool plays) {
  QN_CHECK_MAIN_THREAD();
  playsIncoming_ = plays;
}

void MessageAudioController::setHeedsFloods(bool heeds) {
  QN_CHECK_MAIN_THREAD();
  heedsFloods_ = heeds;
}

void MessageAudioController::queueStoredUnplayed() {
  QN_CHECK_MAIN_THREAD();
  if (storedUnplayedQueued_ || !playsIncoming_) return;
  storedUnplayedQueued_ = true;
  // Oldest first; each goes through the rules of automatic playback like a new arrival. The
  // one fetch gives the messages themselves: thousands may wait, and looking each up again
  // by its ID would cost a query apiece. One deleted meanwhile counts as no longer stored.
  for (QNMessage* m :
       MainAppDelegate::fetchUnplayedMessagesForConversation(nullptr, managedObjectContext_))
    if (auto id = m->messageID(); id && !id->empty() && !isWaiting(*id) && id != playingMessageID_)
      playOrQueue(m->isDeleted() || m->isInvalid() ? nullptr : m, *id, false, /*counted=*/false);
}

void MessageAudioController::fetchFailed(QNMessage& message, const std::string& messageID,
                                         bool unfetchable) {
  if (unfetchable && unfetchable_.failedAgain(messageID)) {
    giveUpFetching(message, messageID);
    return;
  }
  if (std::find(failedDownloads_.begin(), failedDownloads_.end(), messageID) ==
      failedDownloads_.end())
    failedDownloads_.push_back(messageID);
  // One alert for one outage: a replay of a whole conversation, or the stored messages
  // queued at a start, fail together. Told again only after a download has worked since.
  if (toldFetchFailed_.insert(messageID).second && !fetchOutageTold_) {
    fetchOutageTold_ = true;
    scheduleDialog(&MessageAudioController::messageFetchFailed);
  }
}

void MessageAudioController::giveUpFetching(QNMessage& message, const std::string& messageID) {
  auto& context = managedObjectContext_;
  auto* audio = context.insert<QNMessageAudio>();
  audio->setAudioType(std::string(kSpeexAudioType));
  audio->setMessageID(messageID);
  message.setAudio(audio);
  Conversation* unplayed = message.unplayedConversation();
  message.setUnplayedConversation(nullptr);
  if (!MainAppDelegate::saveContext(&context)) {
    // Left as it was: a later run asks for it again.
    message.setAudio(nullptr);
    message.setUnplayedConversation(unplayed);
    context.deleteObject(audio);
    return;
  }
  std::erase(failedDownloads_, messageID);
  const int badge = Application::shared().iconBadgeNumber();
  if (unplayed && badge >= 1)
    NotificationCenter::defaultCenter().post(std::string(kQuarnelBadgeCountUpdated), badge - 1);
  NetworkClient::showAlertWithMsg(localized(
      "alert-fetch-given-up", "A message could not be fetched and will not be tried again."));
  Analytics::shared().event("playback", "error", "unfetchable");
  // Like a fetch that brought no audio: the list need not bring it again.
  if (auto ts = message.timestamp(); ts && *ts > 0)
    MainAppDelegate::updateTimestamp(static_cast<std::uint64_t>(*ts));
}

void MessageAudioController::retryFailedDownloads() {
  if (!playsIncoming_) return;
  std::vector<std::string> ids;
  ids.swap(failedDownloads_);
  for (const auto& id : ids)
    if (!isWaiting(id) && !isDownloading(id)) playOrQueue(id, false, /*counted=*/false);
}

void MessageAudioController::messageFetchFailed() {
  NetworkClient::showAlertWithMsg(localized(
      "alert-fetch-failed", "A message could not be fetched. It will be tried again later."));
  Analytics::shared().event("playback", "error", "fetch");
  messageDialogInProgress = false;
}

bool MessageAudioController::playOrQueueMessageWithID(const std::string& messageID, bool isReplay) {
  QN_CHECK_MAIN_THREAD();
  catchUpAfterBecomingActive();
  return playOrQueue(messageID, isReplay, /*counted=*/true);
}

bool MessageAudioController::playOrQueue(const std::string& messageID, bool isReplay,
                                         bool counted) {
  return playOrQueue(MainAppDelegate::fetchMessageByID(messageID, managedObjectContext_), messageID,
                     isReplay, counted);
}

bool MessageAudioController::playOrQueue(QNMessage* message, const std::string& messageID,
                                         bool isReplay, bool counted) {
  isReplaying_ = isReplay;
  std::optional<std::string> senderID, groupID;
  bool toSelf = false;
  if (message) {
    if (auto sender = message->sender()) senderID = sender->userID;
    toSelf = QNMessageXML::isAddressedToSelf(*message);
    groupID = groupRecipientID(*message);
  }
  auto current = UserDefaults::standard().stringForKey(kRecipientUserIDKey);
  // The user talking to a group hears the group's messages as from the current recipient.
  const bool fromCurrent =
      current && ((senderID && *senderID == *current) || (groupID && *groupID == *current));

  // Automatic playback: the current recipient's messages and replays always; the rest only
  // when addressed to the user and no flood is on.
  if (fromCurrent || isReplay) {
    if (!isReplay && counted && flood_.floodMode()) detectFloodMode();
  } else {
    if (counted && heedsFloods_) detectFloodMode();
    if (flood_.floodMode() || !toSelf) {
      removeWaiting(messageID);
      setAside(message);
      return false;
    }
  }

  if (message && message->audio() && audioSession_->active() && !isPlaying_ && !isRecording_ &&
      !hasTurnBefore(messageID))
    return playNow(*message, messageID, isReplay, toSelf);

  if (message && !message->audio()) {
    // Its place is kept while the audio comes; inactive, the download starts on its turn.
    if (isActive_ && !isDownloading(messageID)) startDownload(messageID, isReplay);
    enqueue(messageID, isReplay);
    return false;
  }
  if (message) {
    if (isWaiting(messageID)) return true;
    // Stored audio plays offline too: no reachability check here.
    enqueue(messageID, isReplay);
    return false;
  }
  // Not stored (deleted meanwhile): nothing to fetch or play.
  removeWaiting(messageID);
  return false;
}

bool MessageAudioController::playNow(QNMessage& message, const std::string& messageID,
                                     bool isReplay, bool toSelf) {
  removeWaiting(messageID);
  // A group message that plays gets its tone too: the group's own tone when one is chosen
  // for it, else the sender's.
  const auto groupID = groupRecipientID(message);
  if (!isReplay && (toSelf || groupID)) {
    auto sender = message.sender();
    std::optional<std::string> toneID = sender ? sender->userID : std::nullopt;
    if (groupID && ownToneForUserID(*groupID) > 0) toneID = groupID;
    playMessageBeepForUserID(toneID);
  }
  QNMessageAudio* audio = message.audio();
  auto data = audio->audioData();
  void (MessageAudioController::*alert)() = &MessageAudioController::messageWasEmpty;
  if (data && !data->empty()) {
    alert = &MessageAudioController::messagePlaybackFailed;
    Dictionary info{{std::string(kMsgIDKey), messageID}};
    if (AudioPlayer* player = audioSession_->audioPlayer()) {
      player->setSampleRate(parseSampleRate(audio->audioType()));
      if (player->startPlayback(std::make_shared<const Bytes>(std::move(*data)),
                                Notification{std::string(kQuarnelAudioFinished), {}, info})) {
        playingMessageID_ = messageID;
        NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioStarted), {}, info);
        return true;
      }
      // A refused start must not leave its end notification behind for a later cancel.
      player->setNotificationAfterPlayback(std::nullopt);
    }
    if (audioSession_->deviceLost()) {
      // The device went away: the message waits for it, first in line, and the user hears
      // of the device, not of this message.
      playQueue_.push_front({messageID, isReplay});
      return false;
    }
  }
  scheduleDialog(alert);
  setAside(&message);
  return false;
}

void MessageAudioController::detectFloodMode() {
  switch (flood_.count()) {
    case FloodDetector::Change::Started:
      NetworkClient::showAlertWithMsg(localized(
          "alert_flood_mode_start",
          "You have received a lot of messages at once! We've disabled automatic playback for "
          "now.\n\nTo play messages, tap on a conversation with unread messages."));
      NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
      log("Flood mode starting");
      break;
    case FloodDetector::Change::Ended:
      log("Flood mode ending");
      break;
    case FloodDetector::Change::None:
      break;
  }
}

void MessageAudioController::setAside(QNMessage* message) {
  // Only one that was loading or playing: writing the same 0 still leaves an unsaved change,
  // and the start's walk over thousands of stored unplayed messages left that many for the
  // next save on the main thread to write back and read again (seconds).
  if (message && message->clientState() != 0) message->setClientState(0);
}

void MessageAudioController::scheduleDialog(void (MessageAudioController::*alert)()) {
  if (messageDialogInProgress) return;
  messageDialogInProgress = true;
  RunLoop::main().postAfter(kDialogDelay, [this, alert, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock())
      (this->*alert)();
    else
      messageDialogInProgress = false;
  });
}

void MessageAudioController::messageWasEmpty() {
  NetworkClient::showAlertWithMsg(localized("alert-replay-empty", "Message was empty."));
  Analytics::shared().event("playback", "error", "empty");
  messageDialogInProgress = false;
}

void MessageAudioController::messagePlaybackFailed() {
  NetworkClient::showAlertWithMsg(localized("alert-replay-failed", "Could not play audio."));
  Analytics::shared().event("playback", "error");
  messageDialogInProgress = false;
}

void MessageAudioController::messageAudioFetched(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto id = messageIDOf(notification);
  if (!id) return;
  downloadEnded(*id, /*fetched=*/true);
  auto& context = managedObjectContext_;
  QNMessage* message = MainAppDelegate::fetchMessageByID(*id, context);
  if (!message) {
    removeWaiting(*id);
    if (!isPlaying_) queueNextMessage();
    return;
  }
  fetchOutageTold_ = false;                     // the service answered
  std::optional<std::int64_t> storedTimestamp;  // of audio stored just now
  if (!message->audio()) {
    auto* audio = context.insert<QNMessageAudio>();
    const Value* type = notification.info("audioType");
    audio->setAudioType(type && type->string() ? *type->string() : std::string(kSpeexAudioType));
    if (const Value* data = notification.info("audioData");
        data && data->data() && !data->data()->empty())
      audio->setAudioData(*data->data());
    audio->setMessageID(*id);
    message->setAudio(audio);
    if (!MainAppDelegate::saveContext(&context)) {
      // Left without audio; a later request fetches it again.
      message->setAudio(nullptr);
      context.deleteObject(audio);
      removeWaiting(*id);
      setAside(message);
      if (!isPlaying_) queueNextMessage();
      return;
    }
    if (auto ts = message->timestamp(); ts && *ts > 0) storedTimestamp = *ts;
    unfetchable_.forget(*id);
  }
  if (!isWaiting(*id)) {
    // Asked for, then cancelled before the audio came: kept, but not played.
    setAside(message);
    postCancelled(Dictionary{{std::string(kMsgIDKey), *id}});
  } else if (!hasTurnBefore(*id)) {
    queueNextMessage();
  }
  // Raised once the message is on its way to the speaker: writing the defaults waits for
  // the disk.
  if (storedTimestamp)
    MainAppDelegate::updateTimestamp(static_cast<std::uint64_t>(*storedTimestamp));
}

void MessageAudioController::messageAudioStarted(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  if (isRecording_) {
    postCancelled(notification.userInfo);
    return;
  }
  isPlaying_ = true;
  Application::shared().setIdleTimerDisabled(true);
}

void MessageAudioController::messageAudioFinished(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  // The player posts it without an object; a download posts it (with itself) for a message
  // that has no audio, which is no playback's end.
  if (notification.object.has_value()) return;
  auto id = messageIDOf(notification);
  if (!id || id != playingMessageID_) return;
  endPlayback();
  markPlayed(*id);
  queueNextMessage();
}

bool MessageAudioController::markPlayed(const std::string& messageID) {
  QN_CHECK_MAIN_THREAD();
  QNMessage* message = MainAppDelegate::fetchMessageByID(messageID, managedObjectContext_);
  if (!message) return false;
  if (!message->unplayedConversation()) return true;
  // Kept before the save, which a full disk can refuse: the user has heard it all the same.
  HeardMessages& heard = MainAppDelegate::shared().heardMessages();
  if (!heard.contains(messageID)) {
    heard.add(messageID);
    const int badge = Application::shared().iconBadgeNumber();
    if (badge >= 1)
      NotificationCenter::defaultCenter().post(std::string(kQuarnelBadgeCountUpdated), badge - 1);
  }
  return saveHeard() && !heard.contains(messageID);
}

bool MessageAudioController::saveHeard() {
  QN_CHECK_MAIN_THREAD();
  HeardMessages& heard = MainAppDelegate::shared().heardMessages();
  if (heard.empty()) return true;
  struct Change {
    QNMessage* message;
    Conversation* unplayed;
  };
  std::vector<Change> changes;
  std::vector<std::string> saved;
  const bool storeOpen = !MainAppDelegate::shared().storeOpenError();
  for (const auto& id : heard.pending()) {
    QNMessage* message = MainAppDelegate::fetchMessageByID(id, managedObjectContext_);
    if (!message) {
      // Deleted, which told the service; without a store, nothing can be known yet.
      if (storeOpen) heard.remove(id);
      continue;
    }
    saved.push_back(id);
    if (Conversation* unplayed = message->unplayedConversation()) {
      message->setUnplayedConversation(nullptr);
      changes.push_back({message, unplayed});
    }
  }
  if (!changes.empty() && !MainAppDelegate::saveContext(&managedObjectContext_)) {
    // Unplayed as stored, and at the service, until a save goes through; the marks keep
    // them heard meanwhile.
    for (const Change& c : changes) c.message->setUnplayedConversation(c.unplayed);
    saveHeardSoon(/*afterRetryDelay=*/true);
    return false;
  }
  // One stored played by an earlier run that ended before its mark went is told again: the
  // service takes a second report of the same message as the first.
  for (const auto& id : saved) {
    MarkMessageOperation::markMessageDownloaded(id);
    heard.remove(id);
  }
  return true;
}

void MessageAudioController::saveHeardSoon(bool afterRetryDelay) {
  bool& queued = afterRetryDelay ? heardRetryQueued_ : heardSaveQueued_;
  if (queued || MainAppDelegate::shared().heardMessages().empty()) return;
  queued = true;
  auto run = [this, &queued, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    queued = false;
    saveHeard();
  };
  if (afterRetryDelay)
    RunLoop::main().postAfter(kHeardRetry, std::move(run));
  else
    RunLoop::main().post(std::move(run));
}

void MessageAudioController::messageAudioCancelled(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto id = messageIDOf(notification);
  if (!id) return;
  if (!postingCancelled_) {
    const DownloadEnd end = downloadEnded(*id, /*fetched=*/false);
    if (end == DownloadEnd::Last && isWaiting(*id)) {
      // The download failed: without audio the message cannot wait for its turn.
      QNMessage* message = MainAppDelegate::fetchMessageByID(*id, managedObjectContext_);
      if (!message || !message->audio()) {
        removeWaiting(*id);
        setAside(message);
        // Still stored and unplayed: asked for again with the next list, activation or launch.
        if (message) fetchFailed(*message, *id, notification.info(kUnfetchableKey) != nullptr);
      }
      if (!isPlaying_) queueNextMessage();
    }
    // A download's report, not the player's: it never ends a playback.
    if (end != DownloadEnd::None) return;
  }
  if (id == playingMessageID_) endPlayback();
}

void MessageAudioController::endPlayback() {
  isPlaying_ = false;
  playingMessageID_.reset();
  Application::shared().setIdleTimerDisabled(false);
  if (AudioManager* recorder = audioSession_->audioRecorder()) recorder->wakeup();
}

void MessageAudioController::queueNextMessage() {
  // Each pass plays the first message, leaves it waiting (its audio is on the way, or the
  // player or recorder is busy) or drops it (gone, empty, refused) and tries the next.
  while (!playQueue_.empty() && !isPlaying_) {
    Waiting first = playQueue_.front();
    if (isDownloading(first.messageID)) return;
    playOrQueue(first.messageID, first.isReplay, /*counted=*/false);
    if (!playQueue_.empty() && playQueue_.front().messageID == first.messageID) return;
  }
}

void MessageAudioController::cancelPlayback(const Notification&) {
  QN_CHECK_MAIN_THREAD();
  AudioPlayer* player = audioSession_->audioPlayer();
  if (player && player->notificationAfterPlayback()) {
    Notification pending = *player->notificationAfterPlayback();
    player->setNotificationAfterPlayback(std::nullopt);
    postCancelled(pending.userInfo);
  }
  std::deque<Waiting> waiting;
  waiting.swap(playQueue_);
  std::vector<std::string> withoutDownload;
  for (const auto& w : waiting)
    if (!isDownloading(w.messageID)) withoutDownload.push_back(w.messageID);
  // Each cancelled download reports its own message cancelled. Abandoned first: a queued
  // download may report as it is dropped, and a request made after this cancel gets a
  // download of its own.
  abandonDownloads();
  downloadQueue_.cancelAllOperations();
  for (const auto& id : withoutDownload) postCancelled(Dictionary{{std::string(kMsgIDKey), id}});
  if (player) player->cancelPlayback();
}

void MessageAudioController::deleteMessage(QNMessage* message) {
  QN_CHECK_MAIN_THREAD();
  if (!message) return;
  const std::string id = message->messageID().value_or("");
  if (message->clientState() == 2 || (!id.empty() && id == playingMessageID_))
    NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  if (!id.empty()) {
    // Gone for good: neither its turn nor its download may bring it back.
    removeWaiting(id);
    abandonDownloads(id);
    cancelDownload(id);
    unfetchable_.forget(id);
    if (message->unplayedConversation()) MarkMessageOperation::markMessageDownloaded(id);
  }
  managedObjectContext_.deleteObject(message);
  MainAppDelegate::saveContext(&managedObjectContext_);
}

void MessageAudioController::messageRedacted(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto id = messageIDOf(notification);
  if (!id) return;
  if (QNMessage* message = MainAppDelegate::fetchMessageByID(*id, managedObjectContext_))
    deleteMessage(message);
  else
    reportNonFatal(fmt::format("Message {} could not be redacted", *id));
}

bool MessageAudioController::playbackAudioData(std::shared_ptr<const Bytes> data, int sampleRate) {
  if (!data) return false;
  if (AudioPlayer* player = audioSession_->audioPlayer()) {
    player->setSampleRate(sampleRate);
    if (player->startPlayback(std::move(data),
                              Notification{std::string(kQuarnelAudioFinished), {}, {}}))
      return true;
    player->setNotificationAfterPlayback(std::nullopt);
  }
  NetworkClient::showAlertWithMsg(localized("alert-replay-failed", "Could not play audio."));
  Analytics::shared().event("playback", "error");
  return false;
}

bool MessageAudioController::playbackRecordedAudio() {
  AudioManager* recorder = audioSession_->audioRecorder();
  auto buffer = recorder ? recorder->getDataBuffer() : nullptr;
  if (!buffer) return false;
  // The copy is taken now, while the recorder still holds this stream.
  auto stream = std::make_shared<const Bytes>(buffer->buffer());
  if (isMainThread()) {
    AudioPlayer* player = audioSession_->audioPlayer();
    if (player && player->isPlaying()) return false;
    return playbackAudioData(std::move(stream), kRecordedAudioRate);
  }
  // From the capture thread: the player is the main thread's. The answer is "on its way".
  RunLoop::main().post([this, stream, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.lock()) return;
    AudioPlayer* player = audioSession_->audioPlayer();
    if (player && player->isPlaying()) return;
    playbackAudioData(stream, kRecordedAudioRate);
  });
  return true;
}

// --- The queue and the downloads ---

void MessageAudioController::startDownload(const std::string& messageID, bool isReplay) {
  auto op = std::make_shared<FetchMessageOperation>(messageID);
  op->setIsReplay(isReplay);
  ++downloads_[messageID].live;
  downloadQueue_.addOperation(std::move(op));
}

void MessageAudioController::cancelDownload(const std::string& messageID) {
  for (const auto& op : downloadQueue_.operations())
    if (auto fetch = std::dynamic_pointer_cast<FetchMessageOperation>(op);
        fetch && fetch->messageID() == messageID)
      fetch->cancel();
}

bool MessageAudioController::isDownloading(const std::string& messageID) const {
  auto it = downloads_.find(messageID);
  return it != downloads_.end() && it->second.live > 0;
}

MessageAudioController::DownloadEnd MessageAudioController::downloadEnded(
    const std::string& messageID, bool fetched) {
  auto it = downloads_.find(messageID);
  if (it == downloads_.end()) return DownloadEnd::None;
  // Reports carry no sign of which fetch sent them. Audio most likely comes from a live one
  // (a cancelled fetch keeps what it got to itself), an end without audio from a cancelled
  // one; when the guess is wrong the counts still meet once the other report comes.
  Downloads& d = it->second;
  const bool fromAbandoned = d.abandoned > 0 && (!fetched || d.live == 0);
  DownloadEnd end = DownloadEnd::Abandoned;
  if (fromAbandoned) {
    --d.abandoned;
  } else {
    --d.live;
    end = d.live > 0 ? DownloadEnd::More : DownloadEnd::Last;
  }
  if (d.live == 0 && d.abandoned == 0) downloads_.erase(it);
  return end;
}

void MessageAudioController::abandonDownloads(const std::optional<std::string>& messageID) {
  for (auto& [id, d] : downloads_) {
    if (messageID && id != *messageID) continue;
    d.abandoned += d.live;
    d.live = 0;
  }
}

void MessageAudioController::postCancelled(const Dictionary& info) {
  postingCancelled_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{postingCancelled_};
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioCancelled), {}, info);
}

bool MessageAudioController::isWaiting(const std::string& messageID) const {
  return std::any_of(playQueue_.begin(), playQueue_.end(),
                     [&](const Waiting& w) { return w.messageID == messageID; });
}

bool MessageAudioController::hasTurnBefore(const std::string& messageID) const {
  return !playQueue_.empty() && playQueue_.front().messageID != messageID;
}

void MessageAudioController::enqueue(const std::string& messageID, bool isReplay) {
  if (!isWaiting(messageID)) playQueue_.push_back({messageID, isReplay});
}

void MessageAudioController::removeWaiting(const std::string& messageID) {
  std::erase_if(playQueue_, [&](const Waiting& w) { return w.messageID == messageID; });
}

}  // namespace qn
