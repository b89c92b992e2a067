#pragma once
// The user's groups, by name. As the Groups tab and the Groups extra it opens the group
// editor for a row and makes new groups with its add button; as the recipient picker's
// Groups tab (selectable) it hands the chosen group to the picker's delegate as a Contact.
// Deleting a row is local only. Main thread.
#include <memory>

#include "Classes/QNGroup.h"
#include "Controllers/BaseFetchedResultsTableController.h"
#include "Controllers/QNContactPickerControllerDelegate.h"

namespace qn {

class GroupsViewController : public BaseFetchedResultsTableController<QNGroup> {
 public:
  GroupsViewController();

  bool editable = true;
  bool selectable = false;
  std::weak_ptr<QNContactPickerControllerDelegate> contactPickerDelegate;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // A new group with a generated ID, opened in the editor; nothing is stored until the
  // server has accepted it.
  void insertNewObject();

  std::unique_ptr<Results> newFetchedResultsController() override;
  std::optional<std::string> textWhenEmpty() override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;
  void accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) override;
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override;

 private:
  QNGroup* groupAt(ui::IndexPath ip);
  void openEditor(QNGroup* group);
};

}  // namespace qn
