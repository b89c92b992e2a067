/*
 * Configures the inherited friend picker to list service friends and acts as its own pick
 * delegate. Friend rows get a detail button, and both that button and a long press open the
 * friend-or-block sheet through changeFriendStatus. Any pick ends on the Talk screen.
 */
#include "Controllers/FriendsViewController.h"

#include "Classes/MainAppDelegate.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/TabBarHost.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

FriendsViewController::FriendsViewController() {
  filter = FriendFilter::ServiceFriends;
  setTitle(defaultTable("Friends"));
  setTabBarItem({defaultTable("Friends"), "friends-tab.png", std::nullopt});
}

void FriendsViewController::viewDidLoad() {
  // The controller is its own delegate, set before the base viewDidLoad runs. shared_from_this
  // requires that the controller is owned by a shared_ptr.
  contactPickerDelegate =
      std::dynamic_pointer_cast<QNContactPickerControllerDelegate>(shared_from_this());
  QNFriendPickerController::viewDidLoad();
}

ui::TableCell FriendsViewController::cellForRow(ui::TableView& table, ui::IndexPath ip) {
  ui::TableCell cell = QNFriendPickerController::cellForRow(table, ip);
  // Rows that have no friend behind them keep the base cell unchanged and get no context menu.
  if (!friendAt(ip)) return cell;
  // The row's status control: the friend and block actions.
  cell.accessory = ui::CellAccessory::DetailDisclosureButton;
  cell.accessibilityHint = defaultTable("Friend or Block User");
  return cell;
}

void FriendsViewController::accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) {
  changeFriendStatus(ip);
}

std::optional<std::string> FriendsViewController::longPressTitle(ui::TableView&, ui::IndexPath ip) {
  if (!friendAt(ip)) return std::nullopt;
  return defaultTable("Friend or Block User");
}

void FriendsViewController::didLongPressRow(ui::TableView&, ui::IndexPath ip) {
  changeFriendStatus(ip);
}

void FriendsViewController::changeFriendStatus(ui::IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  auto* row = friendAt(ip);
  // A missing or empty ID does nothing, which also keeps userID[0] in bounds.
  if (!row || !row->userID() || row->userID()->empty()) return;
  const std::string userID = *row->userID();
  // A leading '*' or '$' marks the ID as a group.
  const bool isGroup = userID[0] == '*' || userID[0] == '$';
  FirstViewController::presentFriendStatus(
      userID, row->name().value_or(""), static_cast<int>(row->trustLevel().value_or(0)), isGroup);
}

void FriendsViewController::contactPickerController(ui::ViewController&, const Contact& contact) {
  QN_CHECK_MAIN_THREAD();
  if (contact.isValid() && contact.userID && !contact.userID->empty()) {
    // A valid contact with an ID becomes the recipient directly.
    MainAppDelegate::setCurrentRecipient(&contact, true);
  } else {
    // A row without a user ID is resolved as the main screen resolves a pick; the resolution
    // takes the overlay away.
    if (auto* root = qn::tabBarController(); root && root->isViewLoaded())
      QNUIUtils::fadeInOverlay(root->view());
    // The contact is copied into the posted task, and the resolution runs later on the main loop.
    RunLoop::main().post([contact] { MainAppDelegate::shared().resolveContact(contact); });
  }
  // The Talk screen opens in both branches, before any deferred resolution finishes.
  showTalkScreen();
}

}  // namespace qn
