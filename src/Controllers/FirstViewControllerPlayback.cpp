// Playback as the main screen asks for it and follows it: a tap plays a conversation's
// unplayed messages, the replay button plays or stops, and the coordinator's announcements
// drive the rows, the button and the selection. A message heard to its end loses its
// unplayed mark, lowers the badge and is reported played.
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageXML.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/MessageParties.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr std::chrono::milliseconds kSubmittedSettleTime{250};
constexpr int kFriendTrustLevel = 4;  // below it the partner is offered as a friend
}  // namespace

// Posts a playback cancel before anything else, even when the conversation or context is missing,
// so a tap always stops what is playing. Returns true once the list is non-empty, even if every
// entry is then skipped for lacking an ID.
bool FirstViewController::playUnplayedMessagesInConversation(Conversation* c,
                                                             bool replayLastIfNone) {
  auto& center = NotificationCenter::defaultCenter();
  center.post(std::string(kQuarnelCancelPlayback));
  if (!c || !context_) return false;
  std::vector<QNMessage*> list;
  // Unplayed messages are fetched only while the client is online; offline, the list stays empty
  // and only the replay fallback below can fill it.
  if (!c->unplayed().empty() && NetworkClient::isOnline())
    list = MainAppDelegate::fetchUnplayedMessagesForConversation(c, *context_);
  // Example: the replay button on a conversation with no unplayed messages gets an empty list
  // here, so its last received message is queued alone.
  if (replayLastIfNone && list.empty())
    if (QNMessage* last =
            MainAppDelegate::fetchLastReceivedMessageForConversation(c, *context_, false))
      list.push_back(last);
  if (list.empty()) return false;
  for (QNMessage* m : list) {
    const auto id = m ? m->messageID() : std::nullopt;
    if (!id || id->empty()) {
      reportNonFatal("Missing message");
      continue;
    }
    // The row is marked Loading before the request is posted, so it shows activity before the
    // coordinator announces loading.
    setClientState(ScreenStateRegistry::Loading, m);
    center.post(std::string(kQuarnelMessageReceived), m,
                Dictionary{{std::string(kMsgIDKey), Value(*id)}, {"isReplay", Value("true")}});
  }
  return true;
}

// The button acts as a toggle: while highlighted it is a stop button and only cancels. Otherwise
// it plays the current conversation and shows an alert when nothing was received in it.
void FirstViewController::replayLastMessage() {
  QN_CHECK_MAIN_THREAD();
  if (isReplayButtonHighlighted()) {
    setReplayButtonHighlighted(false);
    NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
    return;
  }
  Conversation* c = currentConversation();
  if (!c) return;
  if (playUnplayedMessagesInConversation(c, true)) {
    setReplayButtonHighlighted(true);
  } else {
    NetworkClient::showAlertWithMsg(localized(
        "alert-replay-noreceived",
        "This conversation contains only messages that you've sent.\n\nTap the blue arrow on "
        "the Conversations page to listen to individual messages."));
  }
}

// Rebuilds the replay toolbar item from the cached item and records the state in
// replayHighlighted_, so updateRecipientButton can reapply it. The item stays enabled while
// playing even with no selection, so Stop remains reachable.
void FirstViewController::setReplayButtonHighlighted(bool on) {
  replayHighlighted_ = on;
  ui::BarButtonItem item = toolbarItem(MainScreenViews::kReplay);
  item.tint = on ? std::optional(ui::Color::rgba(1, 1, 0)) : std::nullopt;
  item.image = on ? "stop-icon.png" : "play-icon.png";
  item.title =
      on ? localized("Stop", "Stop", "Localizable") : localized("Replay", "Replay", "Localizable");
  item.enabled = selectedConversation_.has_value() || on;
  item.accessibilityTraits = on ? std::uint32_t{ui::kTraitSelected} : 0u;
  setToolbarItem(MainScreenViews::kReplay, std::move(item));
}

void FirstViewController::setClientState(ScreenStateRegistry::State state, QNMessage* m) {
  if (m) ScreenStateRegistry::shared().setState(*m, state);
}

// Resolves the message named by the notification's message ID entry; returns null when that entry
// is absent, not a string or empty, or when there is no context.
QNMessage* FirstViewController::messageForNotification(const Notification& n) {
  const Value* id = n.info(kMsgIDKey);
  const std::string* text = id ? id->string() : nullptr;
  if (!text || text->empty() || !context_) return nullptr;
  return MainAppDelegate::fetchMessageByID(*text, *context_);
}

void FirstViewController::clearPlayingFields() {
  playing_ = {};
  playingMessage_.reset();
}

// A new load clears wasCancelled_ and stops the pending ad-enable timer, so ads are not switched
// on during playback.
void FirstViewController::messageAudioLoading(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  wasCancelled_ = false;
  setReplayButtonHighlighted(true);
  setClientState(ScreenStateRegistry::Loading, messageForNotification(n));
  hideHelpRecipientView();
  adEnableTimer().invalidate();
}

// Records the playing message's object ID, creation time, partner and speaker, then selects and
// scrolls to its conversation so the list follows the coordinator.
void FirstViewController::messageAudioStarted(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  wasCancelled_ = false;
  setReplayButtonHighlighted(true);
  if (QNMessage* m = messageForNotification(n)) {
    playingMessage_ = m->objectID();
    playing_.timestamp = QNMessageXML::whenCreated(*m);
    playing_.partnerID = partnerID(*m);
    playing_.speaker = speakerName(*m);
    setClientState(ScreenStateRegistry::Playing, m);
    updateMapLocationWithMessage(m, true);
    if (Conversation* c = m->conversation()) {
      selectConversation(c);
      ensureConversationVisible(c);
    }
  }
  hideHelpRecipientView();
}

void FirstViewController::cancelPlayback(const Notification&) {
  QN_CHECK_MAIN_THREAD();
  wasCancelled_ = true;
  // Everything stops: no row may keep a state the coordinator will not end.
  ScreenStateRegistry::shared().resetAll();
}

// Playing fields are cleared only when the ended message is the one recorded as playing; a late
// end for an earlier message leaves the newer one's fields intact.
void FirstViewController::messageEnded(QNMessage* m) {
  if (m && m->objectID() == playingMessage_) clearPlayingFields();
  setClientState(ScreenStateRegistry::Idle, m);
  // The coordinator may already have started the next one: the button stays a stop button
  // while anything still loads, plays or waits.
  setReplayButtonHighlighted(ScreenStateRegistry::shared().anyBusy());
}

void FirstViewController::messageAudioFinished(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  QNMessage* m = messageForNotification(n);
  messageEnded(m);
  if (m) {
    Conversation* c = m->conversation();
    // Counts as the user's own message only when a speaker ID exists and equals the signed-in
    // username.
    const bool own = speakerID(*m) && speakerID(*m) == NetworkClient::username();
    // A missing trust level counts as 0. Example: trust 2 in a one-to-one conversation from
    // someone else offers the friend hint; any group offers the groups hint instead.
    if (c && c->trustLevel().value_or(0) < kFriendTrustLevel && !c->isGroup() && !own)
      showHelpFriendView();
    else if (c && c->isGroup())
      showHelpGroupsView();
    // Its unplayed mark, the badge and the service's mark are the coordinator's (every front
    // end plays through it).
    updateMapLocationWithMessage(m, false);
  }
  hideHelpRecipientView();
  // A finished message schedules the ad check after the short refresh interval, while a cancel
  // waits the long one.
  UserDefaults::standard().setBool(kReceivedMessageKey, true);
  checkIfShouldEnableAdsAfter(ads().shortRefreshSecs());
}

void FirstViewController::messageAudioCancelled(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  messageEnded(messageForNotification(n));
  checkIfShouldEnableAdsAfter(ads().longRefreshSecs());
}

// The notification's object must hold a non-null message pointer; anything else is ignored.
void FirstViewController::messageSubmitted(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  const auto* m = n.objectAs<QNMessage*>();
  if (!m || !*m) return;
  // The stored message may be gone by then: hold its ID, not the object.
  const auto id = (*m)->objectID();
  // The weak copy of alive_ lets the delayed block detect that this controller was destroyed
  // within the 250 ms and do nothing.
  std::weak_ptr<bool> alive = alive_;
  RunLoop::main().postAfter(kSubmittedSettleTime, [this, alive, id] {
    if (alive.lock()) messageSubmitted2(id);
  });
}

// Refetches the message by ID and stops if it is gone or deleted. The selection moves only when
// nothing is selected, or when the current conversation is a different one with the same user ID.
// A conversation with another user never takes over the selection, but it is still scrolled into
// view.
void FirstViewController::messageSubmitted2(const store::ObjectID& message) {
  if (!context_) return;
  auto* m = dynamic_cast<QNMessage*>(context_->objectWithID(message));
  Conversation* c = m && !m->isDeleted() ? m->conversation() : nullptr;
  if (!c) return;
  Conversation* current = currentConversation();
  if (!current || c->objectID() != current->objectID()) {
    if (current) {
      if (c->userID() == current->userID()) selectConversation(c);
    } else {
      selectConversation(c);
    }
  }
  ensureConversationVisible(c);
}

}  // namespace qn
