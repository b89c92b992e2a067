#pragma once
// The Address Book tab's list: every person of the address book with a usable name, as a
// contact, sorted by name; choosing a row hands the person on. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Classes/Contact.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {

class AddressBookContactsList : public ui::ViewController,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
 public:
  std::function<void(const Person&)> onSelectPerson;

  void loadView() override;
  // The address book may have changed while the tab was away.
  void viewWillAppear(bool animated) override;
  void reload();
  // Selects the row of that address-book record, now or after the next load.
  void selectPerson(std::int32_t recordID);
  ui::TableView& tableView() { return *table_; }

  int numberOfRows(ui::TableView&, int) override { return static_cast<int>(rows_.size()); }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;

 private:
  struct Row {
    Contact contact;
    Person person;
  };
  std::shared_ptr<ui::TableView> table_;
  std::vector<Row> rows_;
  std::optional<std::int32_t> personOfInterest_;
};

}  // namespace qn
