// The current recipient above the list: its name, the picker that changes it, the
// selection that follows it, and the friend-or-block action for a conversation's partner.
#include "Classes/ContactUtils.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/QNContactPickerController.h"
#include "Controllers/TabBarHost.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/store/ObjectURI.h"

#include "Controllers/ScreenServices.h"

namespace qn {

namespace {

constexpr int kNameFadeMs = 500;
constexpr int kGlowFadeMs = 2000;
constexpr int kAllCategories = 255;

// Returns a reference to the slot held in the screen services, so setFriendStatusPresenter,
// presentFriendStatus and changeUserState all read and write the same presenter.
FirstViewController::FriendStatusPresenter& friendStatusPresenter() {
  return screenServices("FirstViewController's friend status").friendStatusPresenter;
}

}  // namespace

void FirstViewController::setFriendStatusPresenter(FriendStatusPresenter presenter) {
  friendStatusPresenter() = std::move(presenter);
}

bool FirstViewController::presentFriendStatus(const std::string& userID, const std::string& name,
                                              int trustLevel, bool isGroup) {
  // With no presenter installed nothing is shown, and false tells the caller so.
  if (!friendStatusPresenter()) return false;
  friendStatusPresenter()(userID, name, trustLevel, isGroup);
  return true;
}

// Reads the recipient's name and group flag from user defaults and strips emojis for display.
// Group names are drawn blue; an empty name shows the grey placeholder and clears the search
// button's label. When animated, the name drops to alpha 0 and fades back over 500 ms.
void FirstViewController::updateRecipientButton(bool animated) {
  auto& name = *v_.recipientName;
  auto& defaults = UserDefaults::standard();
  const auto stored = defaults.stringForKey(kRecipientNameKey);
  const std::string shown = stored ? ContactUtils::stripEmojisFromString(*stored) : "";
  const bool isGroup = defaults.boolForKey(kRecipientIsGroupKey);
  if (animated) name.setAlpha(0);
  if (!shown.empty()) {
    name.setText(" " + shown);
    name.setTextColor(isGroup ? ui::Color::rgba(0.25, 0.25, 0.75) : ui::Color::black());
    v_.recipientSearchButton->setAccessibilityLabel(name.text());
  } else {
    name.setText(localized("TabController_14_placeholder", "Please choose a contact."));
    name.setTextColor(ui::Color::white(0.45));  // grey, still 4.5:1 on the white field
    v_.recipientSearchButton->setAccessibilityLabel("");
  }
  // The trust image shows only for a group that has a name.
  v_.recipientTrustImage->setHidden(!(isGroup && !shown.empty()));
  if (animated) name.animate({ui::Animation::Property::Alpha, 0, 1, kNameFadeMs});
  // Reapplied because the replay item's enabled state depends on selectedConversation_, which
  // recipientChanged may just have changed.
  setReplayButtonHighlighted(replayHighlighted_);
}

// Builds the recipient from stored preferences. When it is valid and differs from the current
// conversation's user, finds that user's conversation, then stores the selection (or its absence),
// announces the change and reloads the rows. A recipient already matching the current conversation
// only refreshes the button.
void FirstViewController::recipientChanged(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  const Contact recipient = Contact::initWithPrefsPrefix(kRecipientPrefsPrefix);
  if (recipient.isValid()) {
    Conversation* current = currentConversation();
    if (!current || current->userID() != recipient.userID) {
      Conversation* found = context_ ? MainAppDelegate::fetchConversationForContact(
                                           recipient, std::nullopt, *context_, false, false)
                                     : nullptr;
      if (found) {
        selectedConversation_ = found->objectID();
        UserDefaults::standard().setBool(kRecipientIsGroupKey, found->isGroup());
      } else {
        selectedConversation_.reset();
      }
      storeSelection();
      NotificationCenter::defaultCenter().post(
          std::string(kQuarnelConversationChanged),
          selectedConversation_ ? std::any(*selectedConversation_) : std::any());
      v_.tableView->reloadData();
      if (found) {
        const auto id = found->objectID();
        // The scroll waits a turn so the reloaded rows exist. It looks the conversation up again
        // by ID, because the context or object may change meanwhile.
        onNextTurn([this, id] {
          if (context_)
            ensureConversationVisible(dynamic_cast<Conversation*>(context_->objectWithID(id)));
        });
      }
    }
  } else if (selectedConversation_) {
    // No recipient any more (its conversation was deleted, or it was cleared): nothing may
    // stay selected, or replay and the rows would still act on the old conversation.
    clearSelection();
    NotificationCenter::defaultCenter().post(std::string(kQuarnelConversationChanged));
    v_.tableView->reloadData();
  }
  updateRecipientButton(true);
  // The glow runs only when the notification's object is a boolean true.
  if (n.objectAs<bool>() && *n.objectAs<bool>()) showRecipientGlow();
}

// Shows the glow at full alpha and fades it out over 2 seconds. It is hidden afterwards through a
// weak pointer, so the animation does not keep the view alive.
void FirstViewController::showRecipientGlow() {
  auto glow = v_.extraRecipientGlow;
  glow->setAlpha(1);
  glow->setHidden(false);
  glow->animate({ui::Animation::Property::Alpha, 1, 0, kGlowFadeMs}, [weak = std::weak_ptr(glow)] {
    if (auto g = weak.lock()) g->setHidden(true);
  });
}

// Hiding both bubbles here also marks them as seen. The picker's search bar opens focused only
// when it is reached through the search button.
void FirstViewController::chooseRecipient(bool fromSearchButton) {
  QN_CHECK_MAIN_THREAD();
  hideHelpRecipientView();
  hideHelpFriendView();
  auto picker = QNContactPickerController::pickerWithCategories(kAllCategories);
  picker->contactPickerDelegate =
      std::dynamic_pointer_cast<QNContactPickerControllerDelegate>(shared_from_this());
  picker->activateSearchBar = fromSearchButton;
  presentOnTabBarController(picker);
}

void FirstViewController::contactPickerController(ui::ViewController&, const Contact& contact) {
  // A valid contact with a user ID becomes the recipient at once. Any other contact is resolved on
  // the next turn behind an overlay. The picker is dismissed either way.
  if (contact.isValid() && contact.userID && !contact.userID->empty()) {
    MainAppDelegate::setCurrentRecipient(&contact, true);
  } else {
    if (auto* root = qn::tabBarController(); root && root->isViewLoaded())
      QNUIUtils::fadeInOverlay(root->view());
    onNextTurn([contact] { MainAppDelegate::shared().resolveContact(contact); });
  }
  QNContactPickerController::pickerWithCategories(0)->dismiss();
}

void FirstViewController::contactPickerControllerDidCancel(ui::ViewController&) {
  QNContactPickerController::pickerWithCategories(0)->dismiss();
}

// The notification's object must be a non-empty user ID string, and the signed-in user is refused
// with an alert.
void FirstViewController::changeUserState(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  hideHelpFriendView();
  const auto* userID = n.objectAs<std::string>();
  if (!userID || userID->empty()) return;
  auto& defaults = UserDefaults::standard();
  if (defaults.stringForKey(kUsernameKey) == *userID) {
    NetworkClient::showAlertWithMsg(
        localized("alert-friend-self", "You can't friend or block yourself!"));
    return;
  }
  // A user never rated is untrusted, as the service holds them: never "blocked".
  constexpr int kNeverRated = 1;
  std::string name;
  int trust = kNeverRated;
  bool isGroup = false;
  const auto conversations = context_
                                 ? MainAppDelegate::fetchConversationsForUserID(*userID, *context_)
                                 : std::vector<Conversation*>{};
  // An existing conversation is preferred: it is selected and supplies the name, trust and group
  // flag. Otherwise trust comes from a friend record and the name and group flag from the stored
  // recipient. Example: an unknown user with no record is shown with trust 1.
  if (!conversations.empty()) {
    Conversation* first = conversations.front();
    selectConversation(first);
    name = first->name().value_or("");
    trust = static_cast<int>(first->trustLevel().value_or(kNeverRated));
    isGroup = first->isGroup();
  } else {
    QNFriend* f =
        context_ ? MainAppDelegate::fetchFriendByUserID(*userID, std::nullopt, *context_) : nullptr;
    trust = f ? static_cast<int>(f->trustLevel().value_or(kNeverRated)) : kNeverRated;
    name = defaults.stringForKey(kRecipientNameKey).value_or("");
    isGroup = defaults.boolForKey(kRecipientIsGroupKey);
  }
  if (friendStatusPresenter()) friendStatusPresenter()(*userID, name, trust, isGroup);
}

void FirstViewController::conversationAction() {
  QN_CHECK_MAIN_THREAD();
  // Calls changeUserState directly with a hand-built notification rather than posting one, so only
  // this controller reacts.
  if (auto id = currentRecipientID(); id && !id->empty()) {
    Notification n;
    n.name = std::string(kQuarnelChangeUserState);
    n.object = *id;
    changeUserState(n);
  }
}

}  // namespace qn
