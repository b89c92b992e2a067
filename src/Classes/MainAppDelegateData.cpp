// The data-access operations: the conversation rule, the fetches, saving, the last-fetch
// timestamp and the current recipient.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Classes/ContactResolution.h"
#include "Classes/ContactUtils.h"
#include "Classes/Conversation.h"
#include "Classes/DelegateAlerts.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/QNGroup.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace qn {

using store::FetchRequest;
using store::Predicate;

namespace {

// Used only by fetchConversationForContact: when a message's timestamp is more than this after a
// stored conversation's start, that conversation is dropped and a new one is inserted. Example:
// start 1,000,000 s and message 3,600,000 s differ by 2,600,000, which exceeds 2,592,000, so a new
// conversation begins.
constexpr double kConversationWindowSeconds = 2592000;  // 30 days
// The disk-full alert's tag: taken back once a message is stored again.
constexpr const char* kDiskFullAlert = "disk-full";

// Fetch errors are counted and then read as "nothing found".
template <class T>
std::vector<T*> fetchReporting(store::ObjectContext& context, const FetchRequest<T>& request) {
  // Whatever the fetch returned is passed on as it is; on an error only the report is added, so
  // callers never see the error code.
  store::StoreError error;
  auto result = context.fetch(request, &error);
  if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
  return result;
}

// With a sort and a limit of one, the front element is the single best match; an empty result
// gives nullptr rather than undefined access.
template <class T>
T* first(const std::vector<T*>& v) {
  return v.empty() ? nullptr : v.front();
}

// An engaged but empty string counts as absent, so a contact whose userID is "" is looked up by
// name and can never cause an insert.
bool nonEmpty(const std::optional<std::string>& s) {
  return s && !s->empty();
}

}  // namespace

// Looks up the one conversation that sorts first by endTime for the contact's userID, or for its
// name when there is none. It discards a match older than the conversation window, inserts a new
// one only under the conditions below, then updates end time, user ID, group flag, name and
// recipient, alerting when the name changes.
Conversation* MainAppDelegate::fetchConversationForContact(const Contact& contact,
                                                           std::optional<Date> timestamp,
                                                           store::ObjectContext& context,
                                                           bool updateName, bool createBlank) {
  const bool hasUserID = nonEmpty(contact.userID);
  FetchRequest<Conversation> request(
      hasUserID ? Predicate::eq("userID", *contact.userID)
                : Predicate::eq("name", contact.name ? Value(*contact.name) : Value()),
      {{"endTime", false}}, 1);
  Conversation* c = first(fetchReporting(context, request));
  // The age check needs both a timestamp and a stored start time; without either, the found
  // conversation is kept however old it is.
  if (c && timestamp && c->startTime() &&
      timestamp->secondsSince1970 - c->startTime()->secondsSince1970 > kConversationWindowSeconds)
    c = nullptr;  // too old: a message a month later starts a new conversation
  if (!c) {
    // No userID means nothing is ever created; with a userID but neither createBlank nor a
    // timestamp, the call is a plain lookup that may return nullptr.
    if (!hasUserID || !(createBlank || timestamp)) return nullptr;
    c = context.insert<Conversation>();
    const Date now = Date::now();
    c->setStartTime(timestamp ? *timestamp : now);
    // A blank conversation gets an end one second before its start. Example: now 1,000 s gives
    // start 1,000 and end 999. The end-time step below leaves this alone because there is no
    // timestamp.
    if (createBlank && !timestamp) c->setEndTime(Date{now.secondsSince1970 - 1});
    // The trust level is copied from the contact only when the conversation is inserted, and only
    // if the contact is a ContactResolution.
    if (auto* resolution = dynamic_cast<const ContactResolution*>(&contact))
      c->setTrustLevel(resolution->senderTrustLevel);
  }
  // Runs for found and new conversations alike, so every timestamped call moves the end time to
  // that message.
  if (timestamp) c->setEndTime(*timestamp);
  // A stored userID is kept when the contact brings none; otherwise the contact's userID replaces
  // it.
  if (!c->userID() || hasUserID) c->setUserID(contact.userID);
  c->setIsGroup(contact.isGroup);
  // Without updateName, a conversation that already has both a name and a recipient skips the
  // rename and the name-change alert.
  if (!updateName && c->name() && c->recipient()) return c;
  auto oldName = c->name();
  // The alert needs both names present and still different after emojis are stripped, so "Ann 😀"
  // becoming "Ann" raises no alert.
  if (oldName && contact.name && *oldName != *contact.name &&
      ContactUtils::stripEmojisFromString(*oldName) !=
          ContactUtils::stripEmojisFromString(*contact.name)) {
    delegate_alerts::showAlertWithMsg(
        delegate_alerts::formatWithArguments(
            localized("alert-msg-usernamechanged",
                      "You've previously had contact with this user as \"%@\", but they now "
                      "identify themselves as \"%@\"."),
            {*oldName, *contact.name}),
        true);
    Analytics::shared().event("playback", "alert", std::string("changedname"));
  }
  // A contact without a name leaves the stored name and recipient as they were.
  if (contact.name) {
    c->setName(contact.name);
    c->setRecipient(Contact(contact));  // the archive keeps the Contact fields only
  }
  return c;
}

// Returns every conversation with this userID, unlimited, in endTime order with the flag false.
std::vector<Conversation*> MainAppDelegate::fetchConversationsForUserID(
    const std::string& userID, store::ObjectContext& context) {
  return fetchReporting(
      context, FetchRequest<Conversation>(Predicate::eq("userID", userID), {{"endTime", false}}));
}

// The partner is the recipient for outgoing messages and the sender for incoming ones. Only
// incoming messages may rename, and createBlank is false, so a conversation is inserted only when
// the message has a timestamp and the partner has a userID.
Conversation* MainAppDelegate::fetchConversationForMessage(QNMessage* message,
                                                           store::ObjectContext& context) {
  if (!message) return nullptr;
  auto partner = message->originated() ? message->recipient() : message->sender();
  // Whole seconds since 1970, as the message reports its creation time.
  std::optional<Date> created;
  if (auto ms = message->timestamp()) created = Date{static_cast<double>(*ms / 1000)};
  Conversation* c = fetchConversationForContact(partner.value_or(Contact()), created, context,
                                                !message->originated(), false);
  // A trust level on the message overrides the conversation's, whether the conversation was found
  // or just inserted.
  if (c && message->trustLevel()) c->setTrustLevel(message->trustLevel());
  return c;
}

QNMessage* MainAppDelegate::fetchMessageByID(const std::string& messageID,
                                             store::ObjectContext& context) {
  return first(
      fetchReporting(context, FetchRequest<QNMessage>(Predicate::eq("messageID", messageID))));
}

// Finds the latest incoming message in the conversation that is newer than the threshold,
// converted from seconds to milliseconds, optionally only among messages with a geoLat.
QNMessage* MainAppDelegate::fetchLastReceivedMessageForConversation(Conversation* conversation,
                                                                    store::ObjectContext& context,
                                                                    bool withLocation,
                                                                    Date threshold) {
  auto thresholdMs = static_cast<long long>(threshold.secondsSince1970 * 1000);
  auto predicate = Predicate::eq("conversation", conversation) &&
                   Predicate::gt("timestamp", thresholdMs) && Predicate::eq("originated", false);
  if (withLocation) predicate = predicate && Predicate::notNil("geoLat");
  return first(
      fetchReporting(context, FetchRequest<QNMessage>(predicate, {{"timestamp", false}}, 1)));
}

// Searches first within the day before the conversation's end, and then from
// kSecondsFrom1970To2001 onward. Example: an end of 1,000,000 s gives a first threshold of 913,600
// s, which is 913,600,000 ms. A null conversation or one with no end time uses −86,400 s.
QNMessage* MainAppDelegate::fetchLastReceivedMessageForConversation(Conversation* conversation,
                                                                    store::ObjectContext& context,
                                                                    bool withLocation) {
  double end =
      conversation && conversation->endTime() ? conversation->endTime()->secondsSince1970 : 0;
  if (auto* recent = fetchLastReceivedMessageForConversation(conversation, context, withLocation,
                                                             Date{end - 86400}))
    return recent;
  return fetchLastReceivedMessageForConversation(conversation, context, withLocation,
                                                 Date{kSecondsFrom1970To2001});
}

std::vector<QNMessage*> MainAppDelegate::fetchUnplayedMessagesForConversation(
    Conversation* conversation, store::ObjectContext& context) {
  // A null conversation selects unplayed messages across all conversations.
  auto which = conversation ? Predicate::eq("unplayedConversation", conversation)
                            : Predicate::notNil("unplayedConversation");
  auto messages = fetchReporting(
      context,
      FetchRequest<QNMessage>(which && Predicate::eq("originated", false), {{"timestamp", true}}));
  // Heard already: only their played state waits for room on the disk.
  HeardMessages& heard = shared().heardMessages();
  // erase_if keeps the remaining messages in timestamp order; a message without a messageID is
  // never removed.
  if (!heard.empty())
    std::erase_if(messages, [&](QNMessage* m) {
      const auto id = m->messageID();
      return id && heard.contains(*id);
    });
  return messages;
}

// The notNil guards stop an absent userID or externalID from matching friends whose field is nil.
// No sort is given, so with several matches the one returned is not determined here.
QNFriend* MainAppDelegate::fetchFriendByUserID(const std::optional<std::string>& userID,
                                               const std::optional<std::string>& externalID,
                                               store::ObjectContext& context) {
  auto value = [](const std::optional<std::string>& s) { return s ? Value(*s) : Value(); };
  auto predicate =
      (Predicate::notNil("userID") && Predicate::eq("userID", value(userID))) ||
      (Predicate::notNil("externalID") && Predicate::eq("externalID", value(externalID)));
  return first(fetchReporting(context, FetchRequest<QNFriend>(predicate, {}, 1)));
}

QNGroup* MainAppDelegate::fetchGroupByID(const std::string& groupID,
                                         store::ObjectContext& context) {
  return first(
      fetchReporting(context, FetchRequest<QNGroup>(Predicate::eq("groupID", groupID), {}, 1)));
}

// A single static mutex serialises updateTimestamp, listedNotKept and listedKept, covering both
// listedNotKept_ and the stored timestamp's read, compare and write.
std::mutex& MainAppDelegate::lock() {
  static std::mutex timestampLock;
  return timestampLock;
}

// The new value is capped at one millisecond before the earliest listed but not kept message and
// is written only if it moves the stored value forward. Example: 5,000 with one listed at 4,000
// gives 3,999, and a stored 4,500 stays. A listing at 0 caps it at 0.
void MainAppDelegate::updateTimestamp(std::uint64_t milliseconds) {
  std::lock_guard guard(lock());
  for (const auto& [id, listedAt] : shared().listedNotKept_)
    milliseconds = std::min(milliseconds, listedAt > 0 ? listedAt - 1 : 0);
  auto& defaults = UserDefaults::standard();
  std::uint64_t stored = 0;
  if (auto text = defaults.stringForKey(kLastFetchTimestampKey))
    stored = std::strtoull(text->c_str(), nullptr, 10);
  if (milliseconds > stored)
    defaults.setString(kLastFetchTimestampKey, std::to_string(milliseconds));
}

// Listing the same ID again overwrites its timestamp.
void MainAppDelegate::listedNotKept(const std::string& messageID, std::uint64_t timestampMs) {
  std::lock_guard guard(lock());
  shared().listedNotKept_[messageID] = timestampMs;
}

void MainAppDelegate::listedKept(const std::string& messageID) {
  std::lock_guard guard(lock());
  shared().listedNotKept_.erase(messageID);
}

// Shared by both save paths. A save handed over from another thread is counted twice while it
// runs: once here and once inside saveOnMainThread.
std::atomic<std::int32_t>& MainAppDelegate::savesInProgress() {
  static std::atomic<std::int32_t> count{0};
  return count;
}

// On the main thread this saves directly; otherwise the save runs through runOnMainThread and its
// result is captured by reference. If the handoff reports failure or throws, the result stays
// false.
bool MainAppDelegate::saveContext(store::ObjectContext* context) {
  if (isMainThread()) return saveOnMainThread(context);
  // Counted before the handoff, so a termination waiting for saves sees this one too.
  savesInProgress() += 1;
  bool saved = false;
  try {
    if (!runOnMainThread([&] { saved = saveOnMainThread(context); }, true))
      log("A save was given up: its operation was cancelled");
  } catch (const std::exception& e) {
    reportNonFatal(std::string("Could not save: ") + e.what());
  }
  savesInProgress() -= 1;
  return saved;
}

// A null context returns false without touching the counter. These flags are read before save() so
// they describe what this save writes. A context with no changes counts as saved without calling
// save() and posts no notification.
bool MainAppDelegate::saveOnMainThread(store::ObjectContext* context) {
  if (!context) return false;
  savesInProgress() += 1;
  bool saved = false;
  try {
    store::StoreError error;
    // Any message change may change what is unplayed: the badge follows it.
    const bool messagesChanged = context->hasChangesTo(QNMessage::kEntityName);
    const bool storesAudio = context->hasInsertsOf(QNMessageAudio::kEntityName);
    const bool changed = context->hasChanges();
    saved = !changed || context->save(&error);
    if (saved && messagesChanged) shared().scheduleBadgeRecount();
    // A message's audio is the largest thing saved: once it goes in, the outage is over and
    // what the alert says no longer holds.
    if (saved && storesAudio && std::exchange(shared().diskFullShown_, false))
      AlertPresenter::shared().withdraw(kDiskFullAlert);
    if (saved && changed) NotificationCenter::defaultCenter().post(std::string(kQuarnelStoreSaved));
    if (!saved) {
      reportNonFatal("Failed to save to data store: " + error.text());
      printDetailedErrors(error);
      // Only a corrupt file or a missing source model shows the data-failed alert, and only
      // running out of space reaches tellDiskFull; any other code is just reported.
      if (error.code == store::StoreError::kCorruptFile ||
          error.code == store::StoreError::kMissingSourceModel) {
        delegate_alerts::showAlertWithMsg(delegate_alerts::dataFailedText());
        Analytics::shared().event("db", "alert", std::string("corrupt"));
      } else if (error.code == store::StoreError::kOutOfSpace) {
        shared().tellDiskFull();
      }
    }
  } catch (const std::exception& e) {
    reportNonFatal(std::string("Could not save: ") + e.what());
    saved = false;
  }
  savesInProgress() -= 1;
  return saved;
}

// Every refusal is counted, even when no alert follows. tellsDiskFull_ being false suppresses the
// alert, and diskFullShown_ is cleared only by a save that inserts audio, after which the next
// refusal alerts again.
void MainAppDelegate::tellDiskFull() {
  // Told once while the disk stays full: what could not be stored is tried again (the poll's
  // list, the downloads, the sent messages kept aside), so every failed save would repeat it.
  ++diskFullRefusals_;
  if (diskFullShown_ || !tellsDiskFull_) return;
  diskFullShown_ = true;
  NetworkClient::showAlertWithMsg(
      localized("alert-disk-full", "Not enough disk space: messages cannot be stored"),
      kDiskFullAlert);
  Analytics::shared().event("db", "alert", std::string("full"));
}

// Without detailed errors the top-level error is reported once; otherwise each detail is reported
// and the top-level text is not.
void MainAppDelegate::printDetailedErrors(const store::StoreError& error) {
  if (error.detailed.empty()) {
    reportNonFatal("  " + error.text());
    return;
  }
  for (auto& detail : error.detailed) reportNonFatal("  DetailedError: " + detail.text());
}

// A null contact writes a default Contact's fields under the prefix. The notification carries true
// only when updateConversation is set, and an empty payload otherwise.
void MainAppDelegate::setCurrentRecipient(const Contact* contact, bool updateConversation) {
  (contact ? *contact : Contact()).setPrefsForPrefix(kRecipientPrefsPrefix);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelRecipientChanged),
                                           updateConversation ? std::any(true) : std::any());
}

void MainAppDelegate::setResolutionHooks(ResolutionHooks hooks) {
  std::lock_guard guard(hooksMutex_);
  resolutionHooks_ = std::move(hooks);
}

// The hooks are copied under the mutex and then called after it is released, so a hook may call
// setResolutionHooks itself. When the readiness hook is missing, NetworkClient decides. If the
// check fails or there is no resolveContact hook, the overlay is faded out if a hook is set for
// it.
void MainAppDelegate::resolveContact(const Contact& contact) {
  ResolutionHooks hooks;
  {
    std::lock_guard guard(hooksMutex_);
    hooks = resolutionHooks_;
  }
  bool ready = hooks.checkOnlineAndRegistered ? hooks.checkOnlineAndRegistered()
                                              : NetworkClient::checkOnlineAndRegistered();
  if (ready && hooks.resolveContact) {
    hooks.resolveContact(contact);
  } else if (hooks.fadeOutOverlay) {
    hooks.fadeOutOverlay();
  }
}

}  // namespace qn
