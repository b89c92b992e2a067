// The delegate's receiving side: the start of the long poll after the push-registration
// answer and the storing of each announced message.
#include <fmt/format.h>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageXML.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/GetMessagesOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

// Gives a pointer into the dictionary, or null when the key is absent; the pointer stays valid
// only while the dictionary is alive and unchanged.
const Value* member(const Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : &it->second;
}

// An absent key and an explicit null both give nullopt, so the caller leaves the message's
// coordinate unset rather than storing 0.
std::optional<double> optionalDouble(const Dictionary& d, std::string_view key) {
  const Value* v = member(d, key);
  if (!v || v->isNull()) return std::nullopt;
  return v->doubleValue();
}
}  // namespace

void MainAppDelegate::startBackgroundMessageThread() {
  QN_CHECK_MAIN_THREAD();
  // apnsDisabled_ guards the poll: a successful registration, a failed one and the unsupported
  // case all call this method, but only the first call queues a spawner, until
  // stopBackgroundMessageThread clears the flag again.
  if (apnsDisabled_) return;
  apnsDisabled_ = true;
  auto spawner = std::make_shared<GetMessagesOperation>();
  spawner->setSpawnInBackground(true);
  networkOpQueue().addOperation(spawner);
}

void MainAppDelegate::stopBackgroundMessageThread() {
  QN_CHECK_MAIN_THREAD();
  GetMessagesOperation::stopEndlessPoll();
  apnsDisabled_ = false;
}

void MainAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const Bytes& token) {
  QN_CHECK_MAIN_THREAD();
  apnsToken_ = token;  // never logged
  startBackgroundMessageThread();
  UserDefaults::standard().setBool(kNoticePushFailKey, false);
}

void MainAppDelegate::didFailToRegisterForRemoteNotificationsWithError(
    const RegistrationError& error) {
  QN_CHECK_MAIN_THREAD();
  log("Failed to get push notification token: {} ({})", error.localizedDescription, error.code);
  Analytics::shared().event("push/apns", "error", fmt::format("{}-{}", error.domain, error.code));
  startBackgroundMessageThread();
  auto& defaults = UserDefaults::standard();
  // The alert is shown once, and only when an account name exists; kNoticePushFailKey stays set
  // until a later successful registration clears it.
  if (defaults.boolForKey(kNoticePushFailKey) || !NetworkClient::username()) return;
  std::string text = localized(
      "alert-apns-fail",
      "Could not register for push notifications (%@).\n\nYou will not receive alerts in the "
      "background.");
  // Only the first "%@" is replaced; a translation without it shows the text without the error
  // description.
  if (auto at = text.find("%@"); at != std::string::npos)
    text.replace(at, 2, error.localizedDescription);
  NetworkClient::showAlertWithMsg(text);
  Analytics::shared().event("push/apns", "alert", "noregister");
  defaults.setBool(kNoticePushFailKey, true);
  reportNonFatal(fmt::format("didFailToRegisterForRemoteNotificationsWithError: {}",
                             error.localizedDescription));
}

void MainAppDelegate::remoteNotificationsUnsupported() {
  startBackgroundMessageThread();
}

void MainAppDelegate::observeIncomingMessages() {
  QN_CHECK_MAIN_THREAD();
  // A second call keeps the existing observer. It is held apart from observers_, so the
  // observers_.clear() at each launch does not drop it, and it is never added twice.
  if (newMessageObserver_) return;
  newMessageObserver_ = NotificationCenter::defaultCenter().addObserver(
      std::string(kQuarnelNewMessage), [this](const Notification& n) { fakeAPNSNotification(n); });
}

void MainAppDelegate::fakeAPNSNotification(const Notification& notification) {
  processIncomingMessageNotification(notification.userInfo);
}

// True when the message is stored now or was already stored. False when the ID is missing or not a
// string, when the timestamp is missing or zero, when the store is not open, or when the save
// fails. Once an ID and a timestamp are read, every path reports through listedKept or
// listedNotKept.
bool MainAppDelegate::processIncomingMessageNotification(const Dictionary& info) {
  QN_CHECK_MAIN_THREAD();
  const Value* idValue = member(info, kMsgIDKey);
  if (!idValue || !idValue->string()) return false;
  const std::string msgID = *idValue->string();
  const Value* tsValue = member(info, kTimestampKey);
  // A missing timestamp reads as 0 and is refused in the same way as an explicit 0.
  const std::int64_t timestamp = tsValue ? tsValue->int64Value() : 0;
  if (timestamp == 0) {
    reportNonFatal(fmt::format("No timestamp for {}", msgID));
    return false;
  }
  openStoreIfMissing();
  store::ObjectContext* context = managedObjectContext();
  if (!context) {
    listedNotKept(msgID, static_cast<std::uint64_t>(timestamp));
    return false;
  }
  // A repeated announcement of an ID that is already stored counts as kept and inserts nothing.
  if (fetchMessageByID(msgID, *context)) {
    listedKept(msgID);
    return true;
  }

  auto* message = context->insert<QNMessage>();
  message->setOriginated(false);
  message->setMessageID(msgID);
  if (const Value* url = member(info, kAudioUrlKey); url && url->string())
    message->setAudioFetchUrl(*url->string());
  std::optional<Contact> sender = contactFromValue(member(info, kSenderKey));
  message->setSender(sender);
  message->setRecipient(contactFromValue(member(info, kRecipientKey)));
  const Value* trust = member(info, kTrustLevelKey);
  // The trust level defaults to 1 when the payload carries none.
  message->setTrustLevel(trust ? trust->int64Value() : 1);
  message->setTimestamp(timestamp);
  if (auto v = optionalDouble(info, kGeoLatKey)) message->setGeoLat(v);
  if (auto v = optionalDouble(info, kGeoLonKey)) message->setGeoLon(v);
  if (auto v = optionalDouble(info, kGeoAccuracyKey)) message->setGeoAccuracy(v);

  // A message to a group: its conversation is the group's. The mark stays on this copy; the
  // stored sender is the person.
  if (sender && !QNMessageXML::isAddressedToSelf(*message)) sender->isGroup = true;
  // Without a sender, an empty Contact picks the conversation; with one, the copy that may carry
  // the group mark picks it.
  Conversation* conversation = fetchConversationForContact(
      sender.value_or(Contact()), QNMessageXML::whenCreated(*message), *context, true, false);
  // Records whether this call created the conversation, so a failed save deletes only what this
  // call added; a conversation that already existed stays.
  const bool madeConversation = conversation && conversation->isInserted();
  if (conversation) conversation->setTrustLevel(message->trustLevel());
  message->setConversation(conversation);
  message->setUnplayedConversation(conversation);
  // The flag only goes from false to true; a message without a latitude never clears it.
  if (conversation && message->geoLat() && !conversation->hasLocation())
    conversation->setHasLocation(true);

  if (!saveContext(context)) {
    // Left inserted, the message would be found by the next announcement and never played;
    // the poll has listed past it, so it asks for it again, and until it is stored no later
    // message moves the point the next run lists from past it.
    context->deleteObject(message);
    if (madeConversation) context->deleteObject(conversation);
    listedNotKept(msgID, static_cast<std::uint64_t>(timestamp));
    GetMessagesOperation::listAgainFrom(static_cast<std::uint64_t>(timestamp));
    return false;
  }
  listedKept(msgID);
  // The notification is posted only after a successful save and carries the ID under kMsgIDKey, so
  // observers can fetch the stored message.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelMessageReceived), {},
                                           Dictionary{{std::string(kMsgIDKey), msgID}});
  return true;
}

}  // namespace qn
