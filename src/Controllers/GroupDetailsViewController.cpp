/*
 * Builds the editor's views in loadView and keeps draft_ as the working copy and accepted_ as the
 * last version the server took. Every server change goes through upload, which posts the
 * snapshot's form body to ptt/UpdateGroup off the main thread, then commits and saves it on a 200.
 * updateServer, leave and selectThisGroupAsRecipient differ only in what they do with that
 * outcome. covered_ tells viewWillDisappear that an opened picker is not a departure, and
 * uploading_ keeps leave from sending a new group a second time.
 */
#include "Controllers/GroupDetailsViewController.h"

#include <utility>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/HelpView.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/QNContactPickerController.h"
#include "Controllers/QNFriendPickerController.h"
#include "Controllers/RingtonesViewController.h"
#include "Controllers/ScreenRequest.h"
#include "Controllers/TabBarHost.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {
// The header must span the controls: the tone row ends at 132 + 40 = 172, and the member table
// starts below the header.
constexpr double kHeaderHeight = 176;

void alert(std::string_view key, std::string_view text) {
  NetworkClient::showAlertWithMsg(localized(key, text));
}

}  // namespace

GroupDetailsViewController::GroupDetailsViewController(GroupDraft draft, bool isNew)
    : draft_(std::move(draft)) {
  // An existing group starts accepted as given. A new one has nothing to fall back on until an
  // upload is stored.
  if (!isNew) accepted_ = draft_;
}

std::shared_ptr<GroupDetailsViewController> GroupDetailsViewController::self() {
  return std::static_pointer_cast<GroupDetailsViewController>(shared_from_this());
}

ui::TableView& GroupDetailsViewController::tableView() {
  // Calling view() forces loadView, so table_ exists before it is dereferenced.
  view();
  return *table_;
}

void GroupDetailsViewController::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setBackgroundColor(ui::Color::white());
  auto header = std::make_shared<ui::View>();
  header->setIdentifier("headerDetailView");
  header->setFrame({0, 0, 320, kHeaderHeight});

  nameField_->setIdentifier("groupNameField");
  nameField_->setFrame({10, 8, 300, 36});
  nameField_->setPlaceholder(defaultTable("Group Name"));
  nameField_->addAction(ui::ControlEvent::EditingChanged, [this] { groupDataChanged(); });
  nameField_->setShouldReturn([this] {
    nameField_->resignFirstResponder();
    groupDataChanged();
    return false;
  });
  typeControl_->setIdentifier("groupTypeControl");
  typeControl_->setFrame({10, 52, 300, 32});
  typeControl_->setTitles({defaultTable("Private"), defaultTable("Public")});
  typeControl_->addAction(ui::ControlEvent::ValueChanged, [this] { groupDataChanged(); });
  typeLabel_->setIdentifier("groupTypeLabel");
  typeLabel_->setFrame({10, 88, 300, 40});
  typeLabel_->setNumberOfLines(2);
  typeLabel_->setFont(ui::Font::system(14));

  ringtoneView_->setIdentifier("ringtoneView");
  ringtoneView_->setFrame({0, 132, 320, 40});
  auto toneLabel = std::make_shared<ui::Label>();
  toneLabel->setFrame({10, 2, 100, 36});
  toneLabel->setText(defaultTable("Alert Tone"));
  toneLabel->setFont(ui::Font::boldSystem(14));
  ringtoneButton_->setIdentifier("ringtoneButton");
  ringtoneButton_->setStyle(ui::Button::Style::RoundedRect);
  ringtoneButton_->setFrame({110, 2, 200, 36});
  ringtoneButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { selectRingtone(); });
  ringtoneView_->addSubview(toneLabel);
  ringtoneView_->addSubview(ringtoneButton_);

  header->addSubview(nameField_);
  header->addSubview(typeControl_);
  header->addSubview(typeLabel_);
  header->addSubview(ringtoneView_);

  table_ = std::make_shared<ui::TableView>();
  table_->setIdentifier("members");
  // The table's data source and delegate are this controller itself, obtained through its shared
  // ownership.
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
  table_->setEditing(true);
  root->addSubview(header);
  root->addSubview(table_);
  // The members take the height under the group's controls.
  root->setLayout([table = std::weak_ptr(table_)](ui::LayoutView& v) {
    if (auto t = table.lock())
      t->setFrame(
          {0, kHeaderHeight, v.bounds().width, std::max(0.0, v.bounds().height - kHeaderHeight)});
  });
  // This is only the initial frame; the layout closure recomputes the table from the root's
  // bounds.
  root->setFrame({0, 0, 320, 460});
  setLoadedView(root);

  ui::BarButtonItem add;
  add.system = ui::BarButtonItem::System::Add;
  add.identifier = "addMember";
  add.action = [this] { insertNewObject(); };
  setRightBarButtonItem(add);
}

void GroupDetailsViewController::viewWillAppear(bool) {
  view();
  // Appearing again clears covered_, so the next disappearance counts as leaving unless another
  // picker is opened.
  covered_ = false;
  // Controls are refilled from the draft, which may have changed while a picker covered the
  // editor.
  showMembers();
  nameField_->setText(draft_.name);
  typeControl_->setSelectedIndex(draft_.isPublic() ? 1 : 0);
  refreshControls();
  // Back from our own pickers, a pending name or type change is still to be sent.
  if (!appearedOnce_) dirty_ = false;
  appearedOnce_ = true;
  // The tone button shows the group's stored tone, with 0 meaning the group has none of its own.
  showGroupTone(MessageAudioController::ownToneForUserID(draft_.groupID));
}

void GroupDetailsViewController::viewDidAppear(bool) {
  showToolbar();
  // A group without a name yet (a new one) is named first: its field takes the keyboard.
  if (nameField_->text().empty()) nameField_->becomeFirstResponder();
  Analytics::shared().screen("groupdetails");
}

void GroupDetailsViewController::viewWillDisappear(bool animated) {
  // The toolbar hides on every disappearance, including when a picker covers the editor.
  if (auto* nav = navigationController()) nav->setToolbarHidden(true, animated);
  if (covered_) return;
  leave();
}

void GroupDetailsViewController::showToolbar() {
  // A group without members has no toolbar; adding the first member calls showToolbar again.
  if (draft_.members.empty()) return;
  auto* nav = navigationController();
  if (!nav) return;
  ui::BarButtonItem space;
  space.system = ui::BarButtonItem::System::FlexibleSpace;
  ui::BarButtonItem talk;
  talk.title = defaultTable("Talk To This Group");
  talk.doneStyle = true;
  talk.identifier = "talkToGroup";
  talk.action = [this] { selectThisGroupAsRecipient(); };
  setToolbarItems({space, talk});
  nav->setToolbarHidden(false, true);
}

void GroupDetailsViewController::refreshControls() {
  // A missing ID is reported, and the controls are still refreshed.
  if (draft_.groupID.empty()) reportNonFatal("Group is nil");
  nameField_->setText(draft_.name);
  setTitle(draft_.name.empty() ? defaultTable("New Group") : draft_.name);
  // Index 1 (public) shows the tone row and index 0 hides it. Any other index, such as none
  // selected, leaves the label and row as they were.
  switch (typeControl_->selectedIndex()) {
    case 1:
      typeLabel_->setText(
          localized("msg-group-public", "Members reply to you and everyone else in the group."));
      ringtoneView_->setHidden(false);
      break;
    case 0:
      typeLabel_->setText(
          localized("msg-group-private", "Messages reply directly to you, not the group."));
      ringtoneView_->setHidden(true);
      break;
    default:
      break;
  }
}

void GroupDetailsViewController::groupDataChanged() {
  QN_CHECK_MAIN_THREAD();
  log("Group data changed");
  draft_.name = nameField_->text();
  // With no segment selected, the stored type is kept.
  if (typeControl_->selectedIndex() >= 0) draft_.options = typeControl_->selectedIndex();
  refreshControls();
  dirty_ = true;
}

// The snapshot is taken by value, so edits made while the request runs change neither what is sent
// nor what is stored.
void GroupDetailsViewController::upload(GroupDraft snapshot, std::function<void(bool)> done) {
  log("Updating group on server");
  QNUIUtils::fadeInOverlayOnMainWindow();
  // Counted before sending and decremented in the completion, so leave can tell that an upload is
  // still unanswered.
  ++uploading_;
  const std::string body = snapshot.formBody();
  runRequestOffMainThread<int>(
      [body] {
        // The code stays 0 unless the request sets it, and anything other than 200 counts as a
        // refusal.
        int code = 0;
        NetworkClient::sendSynchronousRequest("ptt/UpdateGroup", body, &code);
        return code;
      },
      [self = self(), snapshot = std::move(snapshot), done = std::move(done)](int code) {
        QNUIUtils::fadeOutOverlayOnMainWindow();
        --self->uploading_;
        // If there is no context or the save fails, a 200 still reports false to done, and no
        // alert is shown.
        bool stored = false;
        if (code == 200) {
          auto* context = MainAppDelegate::shared().managedObjectContext();
          if (context) {
            snapshot.commit(*context);
            stored = MainAppDelegate::saveContext(context);
          }
          if (stored) self->accepted_ = snapshot;
        } else {
          alert("group-update-fail",
                "Could not update group information on server. Please try again.");
          Analytics::shared().event("groups", "alert", "updatefail");
        }
        // A null done is skipped; leave passes none.
        if (done) done(stored);
      });
}

void GroupDetailsViewController::updateServer() {
  QN_CHECK_MAIN_THREAD();
  upload(draft_, [self = self()](bool stored) {
    if (stored) return;
    // The members go back to what the server has; a pending name or type change stays.
    self->draft_.members =
        self->accepted_ ? self->accepted_->members : std::vector<GroupDraft::Member>{};
    if (self->table_) self->showMembers();
  });
}

void GroupDetailsViewController::leave() {
  // The name is checked trimmed, so a name of spaces alone counts as empty.
  if (draft_.trimmedName().empty()) {
    // Nothing to keep: a new group is dropped, a stored one keeps its stored form.
    if (accepted_) draft_ = *accepted_;
    dirty_ = false;
    return;
  }
  // A new group is sent once, even when "Talk To This Group" is still on its way.
  if (dirty_ || (!accepted_ && uploading_ == 0)) {
    // The flag clears before sending. With no done, a refusal shows only the alert and the change
    // stays unsaved.
    dirty_ = false;
    upload(draft_, {});
  }
}

void GroupDetailsViewController::insertNewObject() {
  QN_CHECK_MAIN_THREAD();
  nameField_->resignFirstResponder();
  // The member limit is checked before the name, and the name is read from the field itself.
  if (draft_.members.size() >= GroupDraft::kMaxMembers) {
    alert("alert-group-maxmembers",
          "You have reached the maximum number of members for a single group.");
    Analytics::shared().event("groups", "alert", "maxmembers");
    return;
  }
  if (nameField_->text().empty()) {
    alert("alert-group-noname", "You must first enter a name for this group.");
    return;
  }
  auto friends = std::make_shared<QNFriendPickerController>();
  friends->filter = FriendFilter::ServiceFriends;
  // Members are in already: offering them again only leads to "already a member".
  for (const auto& member : draft_.members) friends->excludedUserIDs.push_back(member.userID);
  friends->noOthersText = defaultTable("You have no other friends on Ombrel to add.");
  friends->contactPickerDelegate =
      std::static_pointer_cast<QNContactPickerControllerDelegate>(self());
  friends->setTitle(defaultTable("Friends"));
  friends->setPrompt(defaultTable("Add a new member to this group."));
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  cancel.action = [this] { dismissFriendPicker(); };
  friends->setLeftBarButtonItem(cancel);
  friendPicker_ = std::make_shared<ui::NavigationController>(friends);
  // Presenting the picker triggers viewWillDisappear, which must not treat it as leaving.
  covered_ = true;
  presentViewController(friendPicker_, true);
}

void GroupDetailsViewController::dismissFriendPicker() {
  // std::exchange clears the member first, so a second dismissal finds nothing to dismiss.
  auto picker = std::exchange(friendPicker_, nullptr);
  // The window's root presented it, not this editor: it leaves through whoever did.
  if (picker) picker->dismissViewController(true);
}

void GroupDetailsViewController::contactPickerController(ui::ViewController&,
                                                         const Contact& contact) {
  // A contact without an ID becomes an empty string. It passes the first three checks and is then
  // ignored silently.
  const std::string userID = contact.userID.value_or("");
  const auto me = NetworkClient::username();
  if (draft_.hasMember(userID)) {
    alert("alert-group-alreadymember", "That user is already a member of this group.");
    return;
  }
  if (me && userID == *me) {
    alert("alert-group-self", "You do not need to add yourself to the group.");
    return;
  }
  // A friend row keeps its contact without the group mark: group IDs begin "*" or "$".
  if (contact.isGroup || userID.starts_with('*') || userID.starts_with('$')) {
    alert("alert-group-addgroup", "You cannot add a group to a group.");
    return;
  }
  if (userID.empty()) return;
  // Once the member is added, the table is refreshed, the group is sent, the picker closes and the
  // toolbar is shown.
  draft_.members.push_back({userID, contact.name.value_or(""), contact});
  showMembers();
  updateServer();
  dismissFriendPicker();
  showToolbar();
}

void GroupDetailsViewController::contactPickerControllerDidCancel(ui::ViewController&) {
  dismissFriendPicker();
}

void GroupDetailsViewController::selectThisGroupAsRecipient() {
  QN_CHECK_MAIN_THREAD();
  // Taken now: the outcome arrives later, whatever the editor holds by then.
  Contact group;
  group.userID = draft_.groupID;
  group.name = draft_.name;
  group.isGroup = true;
  // A pending name or type change is sent along; it stays pending until the server has it, so a
  // refused upload still sends it when the user leaves.
  upload(draft_, [self = self(), group, sent = draft_](bool stored) {
    if (!stored) return;
    // The change is marked sent only if the user has not edited the name or type since; otherwise
    // leave sends the newer values.
    if (self->draft_.name == sent.name && self->draft_.options == sent.options)
      self->dirty_ = false;
    MainAppDelegate::setCurrentRecipient(&group, true);
    showTalkScreen();
    QNContactPickerController::pickerWithCategories(0)->dismiss();
  });
}

void GroupDetailsViewController::selectRingtone() {
  QN_CHECK_MAIN_THREAD();
  auto* nav = navigationController();
  if (!nav) return;
  auto picker = std::make_shared<RingtoneSelectController>();
  picker->ringtonePickerDelegate =
      std::static_pointer_cast<RingtonePickerControllerDelegate>(self());
  picker->setTitle(draft_.name);
  // The picker opens on the group's current own tone.
  picker->currentSelectedIndex = MessageAudioController::ownToneForUserID(draft_.groupID);
  picker->noOwnToneTitle = RingtoneSelectController::senderToneTitle();
  covered_ = true;
  nav->pushViewController(picker, true);
}

void GroupDetailsViewController::ringtonePickerController(RingtoneSelectController&, int n) {
  // Index 0 (no own tone) is valid and is stored, but it plays no sound.
  if (n < 0 || n >= RingtoneSelectController::kToneCount) return;
  auto* audio = messageAudioController ? messageAudioController
                                       : MainAppDelegate::shared().messageAudioController();
  if (n > 0 && audio) audio->playSoundAtIndex(n, false);
  // The tone is stored under the group's ID, then written to file and synced to the server.
  MessageAudioController::userToSoundMap()[draft_.groupID] = Value(n);
  if (!MessageAudioController::writeUserToSoundMap())
    reportNonFatal("Could not write the alert tones file");
  RingtonesViewController::updateServer();
  showGroupTone(n);
}

void GroupDetailsViewController::showGroupTone(int n) {
  // Never blank: without a tone of its own the group plays its senders' tones.
  ringtoneButton_->setTitle(n >= 1 ? RingtoneSelectController::toneNameForIndex(n)
                                   : RingtoneSelectController::senderToneTitle());
}

int GroupDetailsViewController::numberOfRows(ui::TableView&, int) {
  // Rows come from the sorted snapshot, not the draft, so they match the table until showMembers
  // runs again.
  return static_cast<int>(shownMembers_.size());
}

ui::TableCell GroupDetailsViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Value1;
  // An out-of-range row yields an empty cell.
  if (ip.row >= 0 && static_cast<std::size_t>(ip.row) < shownMembers_.size())
    cell.text = shownMembers_[static_cast<std::size_t>(ip.row)].name;
  return cell;
}

void GroupDetailsViewController::showMembers() {
  shownMembers_ = draft_.sortedMembers();
  // tableView() loads the view first if needed, so showMembers is safe to call before the editor
  // appears.
  tableView().reloadData();
  // Without members, how to add them (and who can be one).
  table_->setTableFooterView(
      shownMembers_.empty()
          ? makeHelpView(localized("msg-groupdetail-info",
                                   "To select group members, tap the '+' on the top toolbar.\n\n"
                                   "You can only add friends to a group. To make a user a friend, "
                                   "tap the round icon to the left of their name on the "
                                   "Conversations page."),
                         table_->frame().width)
          : nullptr);
}

std::optional<std::string> GroupDetailsViewController::titleForHeader(ui::TableView&, int) {
  return defaultTable("Members");
}

void GroupDetailsViewController::commitEditing(ui::TableView&, ui::EditingStyle style,
                                               ui::IndexPath ip) {
  if (style != ui::EditingStyle::Delete || ip.row < 0 ||
      static_cast<std::size_t>(ip.row) >= shownMembers_.size())
    return;
  // The table is sorted while the draft is not, so the member is found by user ID; every draft
  // entry with that ID is removed.
  const std::string userID = shownMembers_[static_cast<std::size_t>(ip.row)].userID;
  std::erase_if(draft_.members, [&](const GroupDraft::Member& m) { return m.userID == userID; });
  showMembers();
  // If the server refuses the change, updateServer restores the accepted members, which brings the
  // deleted row back.
  updateServer();
}

}  // namespace qn
