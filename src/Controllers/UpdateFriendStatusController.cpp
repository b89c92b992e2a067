/*
 * Lets the user change how far they trust another user or a group, from an action sheet, and
 * records an accepted change locally. install registers a presenter with FirstViewController that
 * builds a fresh controller for each request. changeFriendStatusOfUserID turns down the user
 * themself and their own group, remembers the target and shows the sheet. actionSheetDidDismiss
 * maps the chosen button to a level and posts changeFriendStatus, which sends the request off the
 * main thread; statusChanged then updates the stored friend and its conversations, or shows an
 * alert. Each step captures shared_from_this, so the controller lives until the reply is handled.
 */
#include "Controllers/UpdateFriendStatusController.h"

#include <fmt/format.h>

#include <array>

#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNFriend.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/ScreenRequest.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
// Seconds from 1970 to that date; statusChanged stamps every row it changes with this fixed date.
constexpr double kReferenceDateSince1970 = 978'307'200;  // 1 January 2001, 00:00 UTC
constexpr int kTimeoutSeconds = 30;
constexpr int kRetries = 1;
// The level each of the sheet's buttons sets, in button order.
constexpr std::array<int, 3> kLevelForButton{4, 1, 0};
}  // namespace

// Always held by a shared_ptr, because the later steps call shared_from_this, which needs an
// owning shared_ptr.
std::shared_ptr<UpdateFriendStatusController> UpdateFriendStatusController::make() {
  return std::shared_ptr<UpdateFriendStatusController>(new UpdateFriendStatusController());
}

void UpdateFriendStatusController::install() {
  FirstViewController::setFriendStatusPresenter(
      [](const std::string& userID, const std::string& name, int trust, bool isGroup) {
        // A new controller for each request; the sheet's callback, not this lambda, keeps it
        // alive.
        make()->changeFriendStatusOfUserID(userID, name, trust, isGroup);
      });
}

// For example, level 4 gives "a friend". A group reads "a group" whatever its level, and any level
// outside 0–4 gives "?".
std::string UpdateFriendStatusController::trustNameForLevel(int level, bool isGroup) {
  if (isGroup) return localized("trust-group", "a group");
  switch (level) {
    case 0:
      return localized("trust-0", "blocked");
    case 1:
      return localized("trust-1",
                       "untrusted.\n\nMake sure this person's identity is correct before adding "
                       "as a friend");
    case 2:
      return localized("trust-2", "partially trusted");
    case 3:
      return localized("trust-3", "trusted");
    case 4:
      return localized("trust-4", "a friend");
    default:
      return "?";
  }
}

bool UpdateFriendStatusController::changeFriendStatusOfUserID(const std::string& userID,
                                                              const std::string& username,
                                                              int currentTrustLevel, bool isGroup) {
  QN_CHECK_MAIN_THREAD();
  // A stored username equal to the target ID means the target is the user themself, so no sheet is
  // shown.
  if (UserDefaults::standard().stringForKey(kUsernameKey) == userID) {
    NetworkClient::showAlertWithMsg(
        localized("alert-friend-self", "You can't friend or block yourself!"));
    return false;
  }
  auto* context = MainAppDelegate::shared().managedObjectContext();
  // A group found in the local store counts as the user's own. When there is no context, the check
  // is skipped.
  if (isGroup && context && MainAppDelegate::fetchGroupByID(userID, *context)) {
    NetworkClient::showAlertWithMsg(
        localized("alert-friend-group", "You can't join or leave your own group!"));
    return false;
  }
  // Kept for changeFriendStatus and statusChanged, which run only after the sheet is answered.
  selectedUserID_ = userID;
  selectedUserName_ = username;
  selectedIsGroup_ = isGroup;
  const auto table = [](const char* text) { return localized(text, text, "Localizable"); };
  const char* unblock = isGroup ? "Unblock This Group" : "Unblock This User";
  Alert sheet;
  sheet.style = Alert::Style::ActionSheet;
  // The title is the sheet's only text: a sheet has no message line.
  sheet.title = fillFormat(localized("msg-user-is-trustlevel", "%@ is %@."),
                           {username, trustNameForLevel(currentTrustLevel, isGroup)});
  // The order must match kLevelForButton: Add sets 4, the second button sets 1 and Block sets 0.
  // The second button reads Unblock only when the current level is 0, but it sets level 1 either
  // way.
  sheet.buttons = {table("Add To Friends"),
                   table(currentTrustLevel != 0 ? "Remove From Friends" : unblock),
                   table(isGroup ? "Block This Group" : "Block This User"), table("Cancel")};
  sheet.cancelButtonIndex = kCancelIndex;
  // The sheet's callback holds the controller until the user answers.
  AlertPresenter::shared().show(std::move(sheet), [self = shared_from_this()](int index) {
    self->actionSheetDidDismiss(index);
  });
  return true;
}

void UpdateFriendStatusController::actionSheetDidDismiss(int buttonIndex) {
  // Any index outside the three level buttons, such as a negative dismissal, changes nothing and
  // shows no overlay.
  if (buttonIndex < 0 || buttonIndex >= static_cast<int>(kLevelForButton.size())) return;
  const int level = kLevelForButton[static_cast<std::size_t>(buttonIndex)];
  // Every path out of changeFriendStatus takes this overlay down: the offline return does, and
  // statusChanged does after either outcome.
  QNUIUtils::fadeInOverlayOnMainWindow();
  RunLoop::main().post([self = shared_from_this(), level] { self->changeFriendStatus(level); });
}

void UpdateFriendStatusController::changeFriendStatus(int trustLevel) {
  QN_CHECK_MAIN_THREAD();
  if (!NetworkClient::checkOnlineAndRegistered()) {
    QNUIUtils::fadeOutOverlayOnMainWindow();
    return;
  }
  // The ID comes from the service: encoded, so it cannot add a field of its own.
  const std::string body =
      fmt::format("friendID={}&trustLevel={}&isGroup={}", NetworkClient::urlEncode(selectedUserID_),
                  trustLevel, selectedIsGroup_ ? 1 : 0);
  runRequestOffMainThread<int>(
      [body] {
        int code = 0;
        NetworkClient::sendSynchronousRequest("ptt/ChangeFriendStatus", body, kTimeoutSeconds,
                                              &code, true, kRetries, nullptr);
        return code;
      },
      [self = shared_from_this(), trustLevel](int code) { self->statusChanged(trustLevel, code); });
}

void UpdateFriendStatusController::statusChanged(int trustLevel, int resultCode) {
  auto* context = MainAppDelegate::shared().managedObjectContext();
  // Only a 200 with a store to write to is applied locally. Any other code, or a missing context,
  // shows the alert instead.
  if (resultCode == 200 && context) {
    QNFriend* row =
        MainAppDelegate::fetchFriendByUserID(selectedUserID_, selectedUserID_, *context);
    // With no friend row yet, a new one is inserted and filled from the remembered name and ID.
    if (!row) row = context->insert<QNFriend>();
    // The stored contact keeps the addresses and record the friends list brought; only its
    // name and user ID follow.
    Contact contact = row->contact().value_or(Contact{});
    contact.name = selectedUserName_;
    contact.userID = selectedUserID_;
    row->setUserID(selectedUserID_);
    row->setName(selectedUserName_);
    row->setContact(contact);
    row->setTrustLevel(trustLevel);
    row->setVanityPlateUpdated(Date{kReferenceDateSince1970});
    // Conversations with this user carry their own copy of the level, so they change with it in
    // the same save.
    for (Conversation* c : MainAppDelegate::fetchConversationsForUserID(selectedUserID_, *context))
      c->setTrustLevel(trustLevel);
    MainAppDelegate::saveContext(context);
  } else {
    NetworkClient::showAlertWithMsg(
        localized("alert-friend-failed", "Could not change friend status."));
    Analytics::shared().event("friends", "alert", "nochange");
  }
  QNUIUtils::fadeOutOverlayOnMainWindow();
}

}  // namespace qn
