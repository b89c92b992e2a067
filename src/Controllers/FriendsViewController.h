#pragma once
// The Friends tab: the user's friends on the service, searchable. Picking one makes them the
// recipient and opens the Talk tab; each row's button (or its context menu) offers the friend
// and block actions for that person. Main thread.
#include <optional>
#include <string>

#include "Controllers/QNFriendPickerController.h"

namespace qn {

class FriendsViewController : public QNFriendPickerController,
                              public QNContactPickerControllerDelegate {
 public:
  FriendsViewController();

  void viewDidLoad() override;
  ui::TableCell cellForRow(ui::TableView& table, ui::IndexPath ip) override;
  void accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> longPressTitle(ui::TableView&, ui::IndexPath ip) override;
  void didLongPressRow(ui::TableView&, ui::IndexPath ip) override;

  // The list's own choice: the friend becomes the recipient.
  void contactPickerController(ui::ViewController& sender, const Contact& contact) override;

 private:
  // The friend or block sheet for the row's person.
  void changeFriendStatus(ui::IndexPath ip);
};

}  // namespace qn
