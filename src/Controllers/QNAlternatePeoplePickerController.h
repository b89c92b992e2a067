#pragma once
// The Address Book tab's list: every person of the address book with a usable name, as a
// contact, sorted by name; choosing a row hands the person on. A search field narrows it
// (part of a name in any case, or part of an address as stored, "tel:..."), and "+" adds a
// new person to the address book, whose row is then selected. The address book is read on a
// worker thread behind a busy overlay, once per change notification. Main thread, except
// loadContactsInBackground.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Classes/Contact.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qn {

class QNAlternatePeoplePickerController : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
 public:
  std::function<void(const Person&)> onSelectPerson;
  // A row tap opens the person's page (with "This Is Me!") instead of choosing at once; the
  // row's detail button opens it either way.
  bool detailOnSelect = false;
  // Focus the search field once the list has appeared (then the flag clears).
  bool activateSearchBar = false;

  // The one list the settings screen shows, reset to choose at once with no receiver; the
  // caller configures it. It lives for the rest of the process.
  static std::shared_ptr<QNAlternatePeoplePickerController> picker();

  ~QNAlternatePeoplePickerController() override;
  void loadView() override;
  // The address book may have changed while the tab was away.
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  // Starts a load on a worker thread unless one runs or nothing changed since the last.
  void refreshContacts();
  // The list must be read again: now when it is on screen, else when it next appears.
  void makeDirty();
  bool isLoading() const { return loading_; }
  // The view the busy overlay covers while loading; the table by default.
  void setContainerView(std::shared_ptr<ui::View> view) { containerView_ = std::move(view); }
  // Selects the row of that address-book record, now or after the next load.
  void selectPerson(std::int32_t recordID);
  ui::TableView& tableView() { return *table_; }
  ui::TextField& searchField() { return *search_; }

  // The rows whose name or stored address holds `text`; all rows for an empty text.
  void filterContentForSearchText(const std::string& text);
  // Presents the new-person editor; a saved person without a name gets an alert and the
  // editor stays open.
  void addNewContact();
  // Saves the editor's person; true when the editor may close.
  bool saveNewPerson(const Person& person);

  int numberOfRows(ui::TableView&, int) override { return static_cast<int>(shown_.size()); }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;
  void accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) override;

 private:
  struct Row {
    Contact contact;
    Person person;
  };
  const Row* shownRow(ui::IndexPath ip) const;
  // The list is out of date; a change during a load brings one more load after it.
  void noteChange();
  // On the worker: every person with a usable name, sorted by name, handed to the main loop.
  void loadContactsInBackground(std::shared_ptr<AddressBook> book,
                                std::shared_ptr<RunLoop> mainLoop);
  // On the main thread: takes over a finished load's rows.
  void updateContactsView(std::vector<Row> newContacts);

  std::shared_ptr<ui::TableView> table_;
  std::shared_ptr<ui::TextField> search_;
  std::vector<Row> rows_;
  std::vector<std::size_t> shown_;  // indexes into rows_, in list order
  std::optional<std::int32_t> personOfInterest_;
  std::weak_ptr<ui::View> containerView_;
  ObserverSet observers_;
  bool loading_ = false;
  bool dirty_ = true;
  // A change noticed while a load ran, which may have read the book before it: one more load.
  bool dirtyDuringLoad_ = false;
  std::mutex lock_;  // held by a load for its whole run
  std::thread loader_;
};

}  // namespace qn
