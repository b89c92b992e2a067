// Remote-notification payloads: the verification value, invitation notices, the sender a
// tap on the alert should answer, late alerts and offered web addresses.
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNUIConfirmation.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {

// Returns null when the key is missing or its value is not a string.
const std::string* stringMember(const Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? nullptr : it->second.string();
}

// Returns the alert only when aps.alert is a string; an alert given in any other form yields
// nothing.
std::optional<std::string> alertText(const Dictionary& payload) {
  auto aps = payload.find("aps");
  if (aps == payload.end()) return std::nullopt;
  const Value* alert = aps->second.find("alert");
  if (!alert || !alert->string()) return std::nullopt;
  return *alert->string();
}

// A missing key reads as 0.
std::int64_t integerMember(const Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? 0 : it->second.int64Value();
}
}  // namespace

// The part of `text` from UTF-16 offset `n` of length `l`; nothing when it falls outside the
// text or would cut a surrogate pair.
std::optional<std::string> utf16Slice(const std::string& text, std::int64_t n, std::int64_t l) {
  // Offsets count UTF-16 units, as the payload's n0 and nl do. Example: "a😀b" is 4 units; n=1, l=2
  // gives "😀", while n=1, l=1 ends between a lead and a trail unit and gives nothing.
  icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  const std::int64_t length = units.length();
  // Bounds are compared in 64 bits before narrowing, and l > length − n is used so that n + l
  // cannot overflow.
  if (n < 0 || l < 0 || n > length || l > length - n) return std::nullopt;
  auto start = static_cast<int32_t>(n), end = static_cast<int32_t>(n + l);
  if (start < length && U16_IS_TRAIL(units.charAt(start)) && start > 0 &&
      U16_IS_LEAD(units.charAt(start - 1)))
    return std::nullopt;
  if (end < length && U16_IS_TRAIL(units.charAt(end)) && end > 0 &&
      U16_IS_LEAD(units.charAt(end - 1)))
    return std::nullopt;
  std::string out;
  units.tempSubString(start, end - start).toUTF8String(out);
  return out;
}

void MainAppDelegate::didReceiveRemoteNotification(const Dictionary& payload) {
  QN_CHECK_MAIN_THREAD();
  auto alert = alertText(payload);
  // Because this is else-if, a payload carrying ping2 never reaches the invitation branch.
  if (payload.count("ping2")) {
    if (const std::string* value = stringMember(payload, "ping2"))  // never logged
      UserDefaults::standard().setString(kApnsVerificationKey, *value);
  } else if (payload.count("dlg") && alert) {
    Analytics::shared().event("invite", "accepted");
    if (initialized && active) NetworkClient::showAlertWithMsg(*alert);
    NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
  }

  // The sender and late-alert handling below run only when the app was not yet initialized or not
  // active.
  const bool openedFromAlert = !initialized || !active;
  if (openedFromAlert && payload.count("sid")) {
    const std::string* sid = stringMember(payload, "sid");
    if (alert && sid) {
      // Missing n0 or nl read as 0, which gives an empty slice, so no recipient is set.
      auto name = utf16Slice(*alert, integerMember(payload, "n0"), integerMember(payload, "nl"));
      if (name && !name->empty()) {
        Contact contact;
        contact.userID = *sid;
        contact.name = *name;
        setCurrentRecipient(&contact, false);
      }
    }
  }

  if (openedFromAlert && payload.count("mid")) {
    const std::string* mid = stringMember(payload, "mid");
    store::ObjectContext* context = managedObjectContext();
    QNMessage* message = mid && context ? fetchMessageByID(*mid, *context) : nullptr;
    // The late-alert flag is set once and never cleared here, so this alert appears at most once
    // per delegate.
    if (message && !message->unplayedConversation() && !latePushAlertShown_) {
      NetworkClient::showAlertWithMsg(
          localized("alert-msg-latepush",
                    "You received an alert for a message that has already been played."));
      Analytics::shared().event("push/apns", "alert", "late");
      latePushAlertShown_ = true;
    }
  }

  // The offered address is handled for every payload, whatever the branches above did; the early
  // return below ends only this part.
  const std::string* url = stringMember(payload, "url");
  const std::string* question = stringMember(payload, "q");
  if (url && question) {
    // Only a web page is offered, and the question names where it leads.
    auto origin = http::originOf(*url);
    if (!origin || (origin->scheme != "https" && origin->scheme != "http")) {
      log("Offered address ignored: not a web address");
      return;
    }
    // The address is stored before the question is shown; confirming reads queryURL_ at that
    // moment, so a later payload's address replaces it.
    queryURL_ = *url;
    QNUIConfirmation::confirmationWithAlert(*question + "\n\n(" + origin->host + ")", {},
                                            [this] { openQueryURL(); }, {});
  }
}

// Opens whatever address was last stored, and does nothing if none was.
void MainAppDelegate::openQueryURL() {
  QN_CHECK_MAIN_THREAD();
  if (queryURL_) Application::shared().openURL(*queryURL_);
}

}  // namespace qn
