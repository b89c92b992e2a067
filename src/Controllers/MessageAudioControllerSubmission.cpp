// What follows the server's answer to an upload: the sent message stored in its
// conversation, or the alert (or the unresolved-recipient screen) for a refusal.
#include <chrono>
#include <ctime>
#include <mutex>

#include "Classes/Conversation.h"
#include "Classes/DelegateAlerts.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/UnsavedSentMessages.h"
#include "Operations/SubmitJobOperation.h"
#include "codec/EncodedStream.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

#include "Controllers/ScreenServices.h"

namespace qn {

namespace {

ScreenServices& services() {
  return screenServices("MessageAudioController's unresolved-recipient presenter");
}

std::shared_ptr<SubmitJobOperation> uploadOf(const Notification& n) {
  auto* op = n.objectAs<std::shared_ptr<SubmitJobOperation>>();
  return op ? *op : nullptr;
}

// The service has just accepted the message: that is its time, for both sides of the
// conversation (the recipient's copy carries the service's time of acceptance too).
std::int64_t acceptedNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             Clock::shared().wallNow().time_since_epoch())
      .count();
}

std::string trimmed(std::string text) {
  auto first = text.find_first_not_of(" \t");
  auto last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

struct FailureAlert {
  int state;
  std::string_view key, english, label;
};

// -118 is chosen by the privacy level below.
constexpr FailureAlert kFailureAlerts[] = {
    {SubmitJobOperation::kTooShort, "alert-jobsubmit-tooshort",
     "Your message was too short. Please try again, and hold the button until you are finished "
     "speaking.",
     "tooshort"},
    {SubmitJobOperation::kTooManyMessages, "alert-jobsubmit-toolong",
     "Sorry, this user has received too many messages recently. Please try again later.",
     "toomanymsgs"},
    {SubmitJobOperation::kOutOfArea, "alert-jobsubmit-outofrange",
     "We can't verify your location is in the required area for this group.\n\nMake sure you "
     "have the Map open and your location is visible, then try sending again.",
     "groupoutofrange"},
    {SubmitJobOperation::kAccountRefused, "alert-jobsubmit-accountrefused",
     "The Ombrel service refused your account, so this message was not sent. If it keeps "
     "refusing it, Ombrel will ask whether to make a new account.",
     "accountrefused"},
    {SubmitJobOperation::kGroupExpired, "alert-jobsubmit-expired",
     "Sorry, this group has expired and is no longer active. Thanks for participating!",
     "groupexpired"},
};
constexpr FailureAlert kNobodyMedium = {
    SubmitJobOperation::kNobodyHeard, "alert-jobsubmit-noonefound-med",
    "We sent a message but no one heard you!\n\nTry going to the Profile tab and setting your "
    "privacy level to Low, then try again.",
    "noonefound"};
constexpr FailureAlert kNobodyLow = {
    SubmitJobOperation::kNobodyHeard, "alert-jobsubmit-noonefound-low",
    "We sent a message but no one is listening right now.\n\nTry again a little later - we'll "
    "keep your ears on in the meantime.",
    "noonefound"};
// For a front end that never asks (the command line), whose own words say what to do.
constexpr FailureAlert kAccountRefusedNoQuestion = {
    SubmitJobOperation::kAccountRefused, "alert-jobsubmit-accountrefused-noquestion",
    "The Ombrel service refused your account, so this message was not sent.", "accountrefused"};
constexpr FailureAlert kGenericFailure = {
    0, "alert-jobsubmit-fail",
    "There was an error sending audio to the server. Please try again later.", "error"};
// The whole recording went out but no answer came back: it may well have been delivered, and
// sending it again could make a second copy.
constexpr FailureAlert kNotConfirmed = {
    SubmitJobOperation::kNoAnswer, "alert-jobsubmit-unconfirmed",
    "Your message was sent, but the server did not confirm it. It has probably been "
    "delivered.",
    "unconfirmed"};

FailureAlert failureAlertFor(int state) {
  if (state == SubmitJobOperation::kNobodyHeard)
    return UserDefaults::standard().integerForKey(kPrivacyLevelKey) > 1 ? kNobodyMedium
                                                                        : kNobodyLow;
  if (state == SubmitJobOperation::kAccountRefused &&
      !MainAppDelegate::shared().asksForNewAccount())
    return kAccountRefusedNoQuestion;
  for (const auto& a : kFailureAlerts)
    if (a.state == state) return a;
  return kGenericFailure;
}

// The stored audio followed by the new stream. An end byte between them would end the stream
// there for every reader that stops at it, so the old one is dropped first.
Bytes appendStream(Bytes stored, const std::vector<std::uint8_t>& more) {
  if (!stored.empty() && stored.back() == codec::kEndOfStream) stored.pop_back();
  stored.insert(stored.end(), more.begin(), more.end());
  return stored;
}

}  // namespace

void MessageAudioController::setUnresolvedRecipientPresenter(
    UnresolvedRecipientPresenter presenter_) {
  auto& s = services();
  std::lock_guard lock(s.presenterMutex);
  s.unresolvedRecipientPresenter = std::move(presenter_);
}

std::string MessageAudioController::unresolvedRecipientText(
    int state, const Contact& recipient, const std::vector<ContactResolution>& candidates) {
  std::string name = recipient.name.value_or("");
  std::string text =
      state == SubmitJobOperation::kNotResolved && !candidates.empty()
          ? localized("alert-resolve-multiple-1",
                      "We found multiple users that are potential matches for %@. Tap any of the "
                      "users above to talk to them now.\n\nIf none of the above work, you may "
                      "want to send an invitation directly. ")
          : localized("alert-resolve-noreg",
                      "%@ is either not registered with Ombrel or their privacy settings prevent "
                      "them from accepting messages right now.\n\n");
  // The name is an argument, never part of the format.
  return trimmed(delegate_alerts::formatWithArguments(text, {name}));
}

void MessageAudioController::jobSubmitted(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto op = uploadOf(notification);
  if (!op) return;
  answered(op.get());  // stored below before anyone waiting for it looks again
  // A message to oneself comes back through the message list.
  if (op->activeUserID() == NetworkClient::username().value_or("")) {
    op->answerHandled();
    return;
  }

  const SentMessage sent = sentMessageOf(*op);
  QNMessage* message = storeSentMessage(sent);
  // A new message only: one stored before keeps its row, and its new audio waits in the
  // context for the next save. The upload's thread may have kept it already.
  const bool isNew = message->isInserted();
  auto kept = unsavedSent_->takeAccepted(sent.messageID);
  if (!isNew && kept) {
    unsavedSent_->forget(*kept);
    kept.reset();
  } else if (isNew && !kept) {
    kept = unsavedSent_->keep(sent);
  }
  if (MainAppDelegate::saveContext(&managedObjectContext_)) {
    if (kept) {
      unsavedSent_->forget(*kept);
      // The file's space is free now: on a nearly full disk the store can take the log's
      // pages and give the log's space back for the next message.
      managedObjectContext_.giveBackLog();
    }
    storeKeptSentMessages();
  } else if (isNew) {
    // Out of the context, as the receiving side leaves what it could not store: later saves
    // of small changes still go through, and the file is stored at the next chance.
    unstore(*message);
    if (!kept) tellNotKept(sent);
  }
  op->answerHandled();
  NotificationCenter::defaultCenter().post(std::string(kQuarnelMessageSubmitted), message);

  if (op->flags() & SubmitJobOperation::kMailboxFull) {
    NetworkClient::showAlertWithMsg(localized(
        "alert-jobsubmit-mailboxfull",
        "Your message was sent, but this user's mailbox is now full.\n\nYou won't be able to send "
        "to this user until they listen to their messages, or until an hour has passed."));
    Analytics::shared().event("submit", "alert", "mailboxfull");
  } else if (op->flags() & SubmitJobOperation::kMaybeDeactivated) {
    NetworkClient::showAlertWithMsg(
        localized("alert-jobsubmit-deleted",
                  "Your message was sent, but this user may have deactivated their account."));
    Analytics::shared().event("submit", "alert", "userdeleted");
  } else {
    QNUIUtils::accessibilityAnnouncement(localized("voiceover-messagesent", "Message Sent"));
  }
}

SentMessage MessageAudioController::sentMessageOf(const SubmitJobOperation& op) {
  SentMessage sent{.messageID = op.activeJobID(),
                   .sender = Contact::initWithPrefsPrefix(kSenderPrefix),
                   .recipient = op.object().value_or(Contact()),
                   .timestampMs = acceptedNowMs(),
                   .isGroup = (op.flags() & SubmitJobOperation::kRecipientIsGroup) != 0,
                   .audioType = op.audioContentType()};
  if (!op.activeUserID().empty()) sent.recipient.userID = op.activeUserID();
  if (op.trustLevel() != SubmitJobOperation::kUnknownTrustLevel) sent.trustLevel = op.trustLevel();
  auto stream = op.activeDataBuffer()->buffer();
  sent.audio.assign(stream.begin(), stream.end());
  return sent;
}

QNMessage* MessageAudioController::storeSentMessage(const SentMessage& sent) {
  auto& context = managedObjectContext_;
  // Never looked up by an empty ID: that could find (and append to) an unrelated message.
  QNMessage* message =
      sent.messageID.empty() ? nullptr : MainAppDelegate::fetchMessageByID(sent.messageID, context);
  if (!message) {
    message = context.insert<QNMessage>();
    if (!sent.messageID.empty()) message->setMessageID(sent.messageID);
  }
  message->setSender(sent.sender);
  message->setRecipient(sent.recipient);
  message->setOriginated(true);
  message->setTimestamp(sent.timestampMs);
  if (sent.trustLevel) message->setTrustLevel(sent.trustLevel);

  if (Conversation* conversation = MainAppDelegate::fetchConversationForMessage(message, context)) {
    message->setConversation(conversation);
    conversation->setLastSendTime(conversation->endTime());
    conversation->setIsGroup(sent.isGroup);
  }

  if (QNMessageAudio* audio = message->audio()) {
    audio->setAudioData(appendStream(audio->audioData().value_or(Bytes()), sent.audio));
  } else {
    audio = context.insert<QNMessageAudio>();
    audio->setAudioData(sent.audio);
    audio->setAudioType(sent.audioType);
    audio->setMessageID(message->messageID());
    message->setAudio(audio);
  }
  return message;
}

void MessageAudioController::unstore(QNMessage& message) {
  auto& context = managedObjectContext_;
  Conversation* conversation = message.conversation();
  context.deleteObject(message.audio());
  context.deleteObject(&message);
  if (conversation && conversation->isInserted() && conversation->messages().empty())
    context.deleteObject(conversation);
}

void MessageAudioController::tellNotKept(const SentMessage& sent) {
  const auto t = static_cast<std::time_t>(sent.timestampMs / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  char when[64];
  const std::string time(when, std::strftime(when, sizeof when, "%b %e, %H:%M", &tm));
  const std::string to =
      sent.recipient.name.value_or(sent.recipient.userID.value_or("your recipient"));
  NetworkClient::showAlertWithMsg(delegate_alerts::formatWithArguments(
      localized("alert-jobsubmit-notkept",
                "Not enough disk space: your message to %@ of %@ was sent, but it cannot be "
                "kept in your conversation."),
      {to, time}));
  Analytics::shared().event("submit", "alert", "notkept");
}

void MessageAudioController::storeKeptSentMessages() {
  std::vector<std::pair<UnsavedSentMessages::Kept, QNMessage*>> storing;
  for (auto& kept : unsavedSent_->kept()) {
    const std::string& id = kept.message.messageID;
    if (!id.empty() && MainAppDelegate::fetchMessageByID(id, managedObjectContext_)) {
      unsavedSent_->forget(kept.file);  // stored by a run that ended before forgetting it
      continue;
    }
    QNMessage* message = storeSentMessage(kept.message);
    storing.emplace_back(std::move(kept), message);
  }
  const bool saved = storing.empty() || MainAppDelegate::saveContext(&managedObjectContext_);
  for (auto& [kept, message] : storing) {
    if (saved)
      unsavedSent_->forget(kept.file);
    else
      unstore(*message);
  }
  if (saved && !storing.empty()) managedObjectContext_.giveBackLog();  // as above
  // Nothing waits: the room for the next full disk is set aside again.
  if (saved) unsavedSent_->setRoomAside();
}

void MessageAudioController::jobSubmitFailed(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  auto op = uploadOf(notification);
  if (!op) return;
  answered(op.get());
  op->answerHandled();  // told below
  int state = op->state();
  if (state == SubmitJobOperation::kNotResolved || state == SubmitJobOperation::kNotRegistered) {
    // The recipient this upload went to, not whoever is the recipient now.
    Contact recipient = op->object().value_or(Contact::initWithPrefsPrefix(kRecipientPrefsPrefix));
    UnresolvedRecipientPresenter show;
    {
      auto& s = services();
      std::lock_guard lock(s.presenterMutex);
      show = s.unresolvedRecipientPresenter;
    }
    if (show)
      show(state, recipient, op->contactResolutions());
    else
      NetworkClient::showAlertWithMsg(
          unresolvedRecipientText(state, recipient, op->contactResolutions()));
    return;
  }
  FailureAlert a = state == SubmitJobOperation::kNoAnswer && op->bodySentWhole()
                       ? kNotConfirmed
                       : failureAlertFor(state);
  NetworkClient::showAlertWithMsg(localized(a.key, a.english));
  Analytics::shared().event("submit", "alert", std::string(a.label));
}

}  // namespace qn
