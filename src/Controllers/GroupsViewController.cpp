/*
 * A list of the user's groups built on a fetched-results table. Each row maps to a QNGroup through
 * groupAt, which returns null for any index outside the single section. A row tap either opens the
 * editor or hands the group to the picker's delegate, depending on `selectable`; the accessory
 * button always opens the editor. Both the editor and the add button push a
 * GroupDetailsViewController built from a GroupDraft, so no stored group changes until that editor
 * commits.
 */
#include "Controllers/GroupsViewController.h"

#include "Classes/NetworkClient.h"
#include "Controllers/GroupDetailsViewController.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/NavigationController.h"

namespace qn {

GroupsViewController::GroupsViewController() {
  setTitle(localized("Groups", "Groups", "Localizable"));
  setTabBarItem({localized("Groups", "Groups", "Localizable"), "groups-tab.png"});
}

void GroupsViewController::viewDidLoad() {
  ui::BarButtonItem button;
  // With `editable` set, the right bar button adds a group; otherwise the screen is a picker and
  // gets a Cancel that dismisses it.
  if (editable) {
    button.system = ui::BarButtonItem::System::Add;
    button.identifier = "addGroup";
    button.action = [this] { insertNewObject(); };
  } else {
    setTitle(localized("Select Group", "Select Group", "Localizable"));
    // Inside the recipient picker, its own Cancel is already on the bar.
    if (navigationItem().left) return;
    button.system = ui::BarButtonItem::System::Cancel;
    button.action = [this] { dismiss(); };
  }
  setRightBarButtonItem(button);
}

void GroupsViewController::viewWillAppear(bool) {
  // Groups the download or the editor stored since the list was built.
  refreshData();
}

void GroupsViewController::viewDidAppear(bool) {
  Analytics::shared().screen("groups");
}

std::unique_ptr<GroupsViewController::Results> GroupsViewController::newFetchedResultsController() {
  auto* context = managedObjectContext();
  if (!context) return nullptr;
  // The groups are sorted on "name".
  store::FetchRequest<QNGroup> request({}, {{"name", true, true}});
  // The delegate is this controller.
  auto results = std::make_unique<Results>(*context, std::move(request), "");
  results->setDelegate(this);
  return results;
}

std::optional<std::string> GroupsViewController::textWhenEmpty() {
  return localized("msg-groupview-empty", "To add a new group, tap the '+' on the top toolbar.");
}

QNGroup* GroupsViewController::groupAt(ui::IndexPath ip) {
  auto* results = fetchedResultsController();
  // Rejects a missing controller, any section other than 0, negative rows, an empty result and
  // rows past the end, so callers need only check for null.
  if (!results || ip.section != 0 || ip.row < 0 || results->numberOfSections() == 0 ||
      static_cast<std::size_t>(ip.row) >= results->numberOfObjects(0))
    return nullptr;
  return results->objectAtIndexPath({0, static_cast<std::size_t>(ip.row)});
}

ui::TableCell GroupsViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  auto* group = groupAt(ip);
  // A row with no group gets an empty cell.
  if (!group) return cell;
  cell.text = group->name().value_or("");
  cell.imageName = "trustgroup.png";
  // Picking: the row chooses, its button opens the editor.
  cell.accessory = selectable ? ui::CellAccessory::DetailDisclosureButton
                              : ui::CellAccessory::DisclosureIndicator;
  return cell;
}

void GroupsViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  auto* group = groupAt(ip);
  // The row is deselected before the null check, so a tap on a stale row still clears its
  // highlight.
  table.deselectRow();
  if (!group) return;
  if (!selectable) {
    openEditor(group);
    return;
  }
  // A group with no members is not offered as a recipient; the user sees an alert instead.
  if (group->members().empty()) {
    NetworkClient::showAlertWithMsg(localized("alert-group-empty", "This group is empty."));
    return;
  }
  Contact contact;
  // The group's ID goes in the contact's userID slot, marked with isGroup.
  contact.userID = group->groupID();
  contact.name = group->name();
  contact.isGroup = true;
  // The delegate is held weakly; if it is gone, the choice is dropped.
  if (auto delegate = contactPickerDelegate.lock())
    delegate->contactPickerController(*this, contact);
}

void GroupsViewController::accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) {
  if (auto* group = groupAt(ip)) openEditor(group);
}

void GroupsViewController::commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) {
  if (style != ui::EditingStyle::Delete) return;
  auto* group = groupAt(ip);
  if (!group) return;
  auto* context = managedObjectContext();
  context->deleteObject(group);
  // The delete is saved at once. The editor is not involved and nothing is sent to the server.
  MainAppDelegate::saveContext(context);
}

void GroupsViewController::insertNewObject() {
  QN_CHECK_MAIN_THREAD();
  auto* nav = navigationController();
  if (!nav) return;
  // The new draft gets a generated ID, and nothing is inserted into the store here.
  auto editor = std::make_shared<GroupDetailsViewController>(GroupDraft::newGroup(), true);
  nav->pushViewController(editor, true);
}

void GroupsViewController::openEditor(QNGroup* group) {
  auto* nav = navigationController();
  if (!nav || !group) return;
  // The editor gets a copy of the stored group, so leaving it without committing leaves the group
  // as stored.
  auto editor = std::make_shared<GroupDetailsViewController>(GroupDraft::fromGroup(*group), false);
  nav->pushViewController(editor, true);
}

}  // namespace qn
