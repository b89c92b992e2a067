/*
 * Sends the user's acceptance of an invitation code or of Facebook app request ids to the service,
 * then turns the result code into an alert text and an analytics event. run checks the connection
 * first, posts the form that postData builds, and on 200 merges any returned friends and posts the
 * sender-changed notification before counting and showing the outcome.
 */
#include "Operations/InvitationResponseOperation.h"

#include <algorithm>
#include <cctype>

#include "Classes/IncomingMessage.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Operations/RegisterContactOperation.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/TextFormat.h"

namespace qn {

namespace {
constexpr int kTimeoutSeconds = 15;
constexpr int kRetries = 1;

// The alert text for a result code and the analytics event it is counted as.
struct Outcome {
  std::string text;
  std::string action, label;
};

// `subject` fills the "%@" of each text. Example: code 202 with a validation code gives the
// "already accepted" text with action "alert" and label "alreadyfriends"; code 0, from a request
// that got no status, falls to the default error text.
Outcome outcomeFor(int code, bool validation, bool appRequests) {
  const std::string subject = validation
                                  ? localized("Validation link", "Validation link", "Localizable")
                                  : localized("Invitation", "Invitation", "Localizable");
  auto text = [&subject](std::string_view key, std::string_view english) {
    return fillFormat(localized(key, english), subject);
  };
  switch (code) {
    case 200:
      return {text("msg-inviteresponse-accepted", "%@ accepted."), "accepted",
              appRequests ? "apprequest" : "invitecode"};
    case 202:
      return validation
                 ? Outcome{text("msg-inviteresponse-alreadyaccepted",
                                "%@ was accepted, although you had already been validated at "
                                "this address."),
                           "alert", "alreadyfriends"}
                 : Outcome{text("msg-inviteresponse-alreadyfriends",
                                "%@ was accepted, although you were already friends with this "
                                "user."),
                           "alert", "alreadyfriends"};
    case 410:
      return {text("msg-inviteresponse-noexist",
                   "%@ could not be accepted.\n\nIt may have expired or someone already "
                   "accepted it (maybe you?)"),
              "alert", "noexist"};
    default:
      return {
          text("msg-inviteresponse-fail", "%@ was not accepted due to network or server error."),
          "alert", "error"};
  }
}
}  // namespace

InvitationResponseOperation::InvitationResponseOperation(std::string inviteCode)
    : inviteCode_(std::move(inviteCode)) {
  setQueuePriority(QueuePriority::Low);
}

InvitationResponseOperation::InvitationResponseOperation(
    std::vector<std::string> facebookRequestIds, std::map<std::string, std::string> authHeaders)
    : facebookRequestIds_(std::move(facebookRequestIds)), authHeaders_(std::move(authHeaders)) {
  setQueuePriority(QueuePriority::Low);
}

// Empty codes and codes over 256 characters are rejected. Each byte is checked as unsigned char,
// because std::isalnum is undefined for negative values. Example: "ab_1-x" passes, "a b" fails on
// the space.
bool InvitationResponseOperation::isValidInviteCode(std::string_view code) {
  return !code.empty() && code.size() <= 256 && std::ranges::all_of(code, [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '-';
  });
}

std::string InvitationResponseOperation::postData() const {
  // With no request ids the invite code is sent. Otherwise each id is followed by "&": ids "1" and
  // "2" give "fbreqid=1&fbreqid=2&".
  if (facebookRequestIds_.empty()) return "inviteCode=" + NetworkClient::urlEncode(inviteCode_);
  std::string body;
  for (const auto& id : facebookRequestIds_)
    body += "fbreqid=" + NetworkClient::urlEncode(id) + "&";
  return body;
}

void InvitationResponseOperation::run() {
  if (!NetworkClient::isOnline()) {
    Analytics::shared().event("rsvp", "alert", "nonetwork");
    NetworkClient::showAlertWithMsgMainThread(localized(
        "alert-invitationresponse-notonline",
        "You must be online to accept invitations.\n\nPlease click the link again when you have "
        "regained Internet access."));
    return;
  }
  const bool appRequests = !facebookRequestIds_.empty();
  std::optional<NetworkClient::Headers> headers;
  // Only app requests send the social networks' headers; an invite code sends none.
  if (appRequests) headers.emplace(authHeaders_.begin(), authHeaders_.end());
  int code = 0;
  const auto reply = NetworkClient::sendSynchronousRequest(
      "ptt/InviteResponse", postData(), kTimeoutSeconds, &code, true, kRetries, &headers);
  // For app requests inviteCode_ is empty, so they never count as a validation link.
  const bool validation = inviteCode_.find('_') != std::string::npos;
  const Outcome outcome = outcomeFor(code, validation, appRequests);
  if (code == 200) {
    // Only an accepted app request with a non-empty reply merges friends and asks for a context
    // refresh.
    if (appRequests && reply && !reply->empty()) {
      RegisterContactOperation::updateFriendsListWithXML(*reply, false, true);
      NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelContextRefresh));
    }
    // The user's registration is sent again with what the acceptance changed.
    NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelSenderChanged));
  }
  // Counted and shown for every code once online, failures included.
  Analytics::shared().event("rsvp", outcome.action, outcome.label);
  NetworkClient::showAlertWithMsgMainThread(outcome.text);
}

}  // namespace qn
