#pragma once
// The group editor: name, private or public, members chosen among the user's friends, and a
// public group's alert tone. Member changes and "Talk To This Group" send the whole group to
// the server at once; a name or type change is sent when the user leaves the screen.
//
// The editor works on a GroupDraft. The stored group changes only when the server has taken
// the group: a refused member change is undone in the draft, a refused name or type change
// on leaving stores nothing (the user is told), and a new group exists in the store only once
// the server knows it. Uploads run off the main thread under the busy overlay. Main thread.
#include <functional>
#include <memory>
#include <optional>

#include "Controllers/GroupDraft.h"
#include "Controllers/QNContactPickerControllerDelegate.h"
#include "Controllers/RingtoneSelectController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qn {

class MessageAudioController;

class GroupDetailsViewController : public ui::ViewController,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public QNContactPickerControllerDelegate,
                                   public RingtonePickerControllerDelegate {
 public:
  // `isNew`: the group is not stored yet (nothing to fall back to on a refusal).
  GroupDetailsViewController(GroupDraft draft, bool isNew);

  // Plays the chosen tone; none: the application's coordinator.
  MessageAudioController* messageAudioController = nullptr;

  const GroupDraft& draft() const { return draft_; }
  bool isDirty() const { return dirty_; }
  ui::TextField& groupNameField() { return *nameField_; }
  ui::SegmentedControl& groupTypeControl() { return *typeControl_; }
  ui::Label& groupTypeLabel() { return *typeLabel_; }
  ui::View& ringtoneView() { return *ringtoneView_; }
  ui::Button& ringtoneButton() { return *ringtoneButton_; }
  ui::TableView& tableView();
  // The friend list shown to add a member, while it is open.
  ui::ViewController* friendPicker() const { return friendPicker_.get(); }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void refreshControls();
  void groupDataChanged();
  // Sends the draft; on refusal the members go back to the last accepted ones.
  void updateServer();
  // The add button: checks, then the friend list.
  void insertNewObject();
  void selectThisGroupAsRecipient();
  void selectRingtone();
  void showToolbar();

  // Friend list and tone picker.
  void contactPickerController(ui::ViewController& sender, const Contact& contact) override;
  void contactPickerControllerDidCancel(ui::ViewController& sender) override;
  void ringtonePickerController(RingtoneSelectController& picker, int n) override;

  // Table.
  int numberOfRows(ui::TableView&, int) override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath) override { table.deselectRow(); }
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override;

 private:
  // Uploads `snapshot`; on 200 it is stored and becomes the accepted version. `done` hears
  // the outcome on the main thread.
  void upload(GroupDraft snapshot, std::function<void(bool)> done);
  void leave();
  void dismissFriendPicker();
  // The draft's members in the table, or the help while there are none.
  void showMembers();
  // The tone button's title for the group's own tone n (0: none).
  void showGroupTone(int n);
  std::shared_ptr<GroupDetailsViewController> self();

  GroupDraft draft_;
  std::optional<GroupDraft> accepted_;  // as stored; none while the server has not taken it
  bool dirty_ = false;
  bool appearedOnce_ = false;
  int uploading_ = 0;     // uploads not answered yet
  bool covered_ = false;  // our own picker covers the editor: that is not leaving
  std::vector<GroupDraft::Member> shownMembers_;

  std::shared_ptr<ui::TextField> nameField_ = std::make_shared<ui::TextField>();
  std::shared_ptr<ui::SegmentedControl> typeControl_ = std::make_shared<ui::SegmentedControl>();
  std::shared_ptr<ui::Label> typeLabel_ = std::make_shared<ui::Label>();
  std::shared_ptr<ui::View> ringtoneView_ = std::make_shared<ui::View>();
  std::shared_ptr<ui::Button> ringtoneButton_ = std::make_shared<ui::Button>();
  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::ViewController> friendPicker_;
};

}  // namespace qn
