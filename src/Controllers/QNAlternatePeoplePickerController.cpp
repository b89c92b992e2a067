/*
 * Shows one shared list of the address book's valid contacts, sorted by name and filtered by a
 * search field, and hands a tapped person to `onSelectPerson` or to a detail page. Loading runs on
 * a background thread and is steered by `dirty_` and `loading_`. Appearing, or the
 * address-book-changed notification, marks the list dirty. `refreshContacts` starts a thread that
 * builds rows under `lock_` and posts them to the main loop. `updateContactsView` installs those
 * rows and starts another load if a change arrived meanwhile. `shown_` holds indexes into `rows_`
 * for the current filter, and table rows reach contacts through `shownRow`.
 */
#include "Controllers/QNAlternatePeoplePickerController.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "Classes/ContactUtils.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/ListSearch.h"
#include "Controllers/NewPersonController.h"
#include "Controllers/QNAlternatePersonViewController.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/store/TextFold.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationController.h"

#include "Controllers/ScreenServices.h"

namespace qn {

// Every caller gets the same instance. `detailOnSelect`, `activateSearchBar` and `onSelectPerson`
// are reset on each call, so a caller sets them after `picker()` returns.
std::shared_ptr<QNAlternatePeoplePickerController> QNAlternatePeoplePickerController::picker() {
  auto& shared = screenServices("QNAlternatePeoplePickerController::picker").peoplePicker;
  if (!shared) shared = std::make_shared<QNAlternatePeoplePickerController>();
  auto& list = *shared;
  list.detailOnSelect = false;
  list.activateSearchBar = false;
  list.onSelectPerson = nullptr;
  return shared;
}

QNAlternatePeoplePickerController::~QNAlternatePeoplePickerController() {
  // A `std::thread` that is still joinable when destroyed terminates the program, so the last load
  // is waited for here.
  if (loader_.joinable()) loader_.join();
}

void QNAlternatePeoplePickerController::loadView() {
  auto container = std::make_shared<ui::LayoutView>();
  container->setFrame({0, 0, 320, 416});
  search_ = makeSearchField();
  // The handlers hold weak pointers, so they do not keep the controller alive and do nothing once
  // it is gone.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  search_->addAction(ui::ControlEvent::EditingChanged, [weak] {
    if (auto self = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock()))
      self->filterContentForSearchText(self->search_->text());
  });
  container->addSubview(search_);
  table_ = std::make_shared<ui::TableView>();
  table_->setFrame({0, kSearchStripHeight, 320, 416 - kSearchStripHeight});
  // `shared_from_this` needs the controller to be owned by a `shared_ptr`, as `picker()` provides.
  auto self = std::static_pointer_cast<QNAlternatePeoplePickerController>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  container->addSubview(table_);
  // The table takes whatever height the navigation leaves below the search field.
  container->setLayout(
      [search = std::weak_ptr(search_), table = std::weak_ptr(table_)](ui::LayoutView& v) {
        const double w = v.bounds().width, h = v.bounds().height;
        if (auto s = search.lock()) s->setFrame(searchFieldFrame(w, 0));
        // The `max` keeps the table height from going negative when the bounds are shorter than
        // the search strip.
        if (auto t = table.lock())
          t->setFrame({0, kSearchStripHeight, w, std::max(0.0, h - kSearchStripHeight)});
      });
  setLoadedView(container);
  ui::BarButtonItem add;
  add.system = ui::BarButtonItem::System::Add;
  add.title = "+";
  add.accessibilityLabel = localized("Add Contact", "Add Contact", "Localizable");
  add.action = [weak] {
    if (auto list = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock()))
      list->addNewContact();
  };
  setRightBarButtonItem(add);
  // `refreshContacts` puts its loading overlay on this weakly held table. Without it, no load
  // starts.
  containerView_ = table_;
  // Set dirty so that the first `viewWillAppear` loads the book.
  dirty_ = true;
  observers_.add(std::string(kQuarnelAddressBookMayHaveChanged), [weak](const Notification&) {
    if (auto list = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock()))
      list->makeDirty();
  });
}

void QNAlternatePeoplePickerController::filterContentForSearchText(const std::string& text) {
  // Without case or accents, like the store's searches: "émile" and "EMILE" find "Émile".
  const std::string needle = store::foldForSearch(text);
  // `shown_` stores indexes into `rows_`, so it is rebuilt from scratch here each time `rows_` is
  // replaced.
  shown_.clear();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Contact& c = rows_[i].contact;
    auto holds = [&](const std::string& field) {
      return store::foldForSearch(field).find(needle) != std::string::npos;
    };
    // An empty needle matches every row. Otherwise the name or any address must contain it.
    bool match = needle.empty() || holds(c.name.value_or(""));
    for (const auto& address : c.addresses.value_or(std::vector<std::string>{}))
      match = match || holds(address);
    if (match) shown_.push_back(i);
  }
  if (!table_) return;
  table_->reloadData();
  // The no-matches footer appears only when a non-empty search finds nothing. An empty book with
  // no search shows no footer.
  table_->setTableFooterView(
      shown_.empty() && !needle.empty() ? makeNoMatchesView(table_->frame().width) : nullptr);
}

void QNAlternatePeoplePickerController::addNewContact() {
  QN_CHECK_MAIN_THREAD();
  auto editor = std::make_shared<NewPersonController>();
  auto nav = std::make_shared<ui::NavigationController>(editor);
  std::weak_ptr<ui::ViewController> weak = weak_from_this(), weakNav = nav;
  editor->onSave = [weak, weakNav](const Person& person) {
    auto self = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock());
    // A failed save leaves the editor open with what was typed. Only success dismisses it.
    if (!self || !self->saveNewPerson(person)) return;  // stays open
    if (auto n = weakNav.lock()) n->dismissViewController(true);
  };
  editor->onCancel = [weakNav] {
    if (auto n = weakNav.lock()) n->dismissViewController(true);
  };
  Analytics::shared().screen("newcontact");
  presentViewController(nav, true);
}

bool QNAlternatePeoplePickerController::saveNewPerson(const Person& person) {
  QN_CHECK_MAIN_THREAD();
  // The name check comes first. Each failure shows its own alert and returns false, so the editor
  // stays open.
  if (!ContactUtils::newContactForPerson(person).isValid()) {
    NetworkClient::showAlertWithMsg(
        localized("alert-contact-notvalid", "You must include a valid name for the contact."));
    Analytics::shared().event("contacts", "alert", "invalidname");
    return false;
  }
  // As for the user's own card: addresses other users can be found by. Nothing is saved
  // until they are; the editor keeps what was typed.
  const Contact contact = ContactUtils::newContactForPerson(person);
  if (ContactUtils::hasBadAddresses(contact.addresses.value_or(std::vector<std::string>{}))) {
    NetworkClient::showAlertWithMsg(localized(
        "alert-contact-badaddr",
        "Please check the address: an email address has the format \"user@domain\", and a "
        "phone number includes the area code."));
    Analytics::shared().event("contacts", "alert", "badaddress");
    return false;
  }
  // An empty result means the book did not store the person.
  const auto recordID = AddressBook::shared().addPerson(person);
  if (!recordID) {
    NetworkClient::showAlertWithMsg(localized(
        "alert-contact-notsaved", "The contact could not be saved in your address book."));
    return false;
  }
  // Remembered so that `updateContactsView` selects the new person once the reload triggered below
  // has finished.
  personOfInterest_ = *recordID;
  // Clearing the search lets the reloaded list show everyone, the new person included.
  if (search_) search_->setText("");
  // This controller's own observer receives the post and calls `makeDirty`, which reloads at once
  // if the list is on screen.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAddressBookMayHaveChanged),
                                           *recordID);
  return true;
}

const QNAlternatePeoplePickerController::Row* QNAlternatePeoplePickerController::shownRow(
    ui::IndexPath ip) const {
  // A row outside `shown_` gives null, and callers then do nothing.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= shown_.size()) return nullptr;
  return &rows_[shown_[static_cast<std::size_t>(ip.row)]];
}

void QNAlternatePeoplePickerController::viewWillAppear(bool) {
  // Other programs edit the card folder without telling us: read it again on each visit.
  noteChange();
  refreshContacts();
}

void QNAlternatePeoplePickerController::viewDidAppear(bool) {
  if (activateSearchBar && search_) {
    // The search field takes the keyboard once. The flag is cleared so later appearances leave it
    // alone.
    activateSearchBar = false;
    search_->becomeFirstResponder();
  }
  Analytics::shared().screen("contact-picker");
}

void QNAlternatePeoplePickerController::makeDirty() {
  noteChange();
  // Coming back counts as on screen: a page that announces its edit as it goes does so
  // before the list has finished appearing.
  if (isAppearingOrAppeared()) refreshContacts();
}

void QNAlternatePeoplePickerController::noteChange() {
  dirty_ = true;
  // A running load may have read the book before this change; its take-over must not be
  // taken for the list being current.
  if (loading_) dirtyDuringLoad_ = true;
}

void QNAlternatePeoplePickerController::refreshContacts() {
  QN_CHECK_MAIN_THREAD();
  // Only one load runs at a time. A change during a load is caught by `dirtyDuringLoad_` instead.
  if (loading_ || !dirty_) return;
  auto container = containerView_.lock();
  // The load needs the table for its overlay. Without it, the event is reported and nothing loads.
  if (!container) {
    Analytics::shared().exception("refreshContacts: nil containerView", false);
    return;
  }
  loading_ = true;
  QNUIUtils::fadeInOverlay(container);
  if (loader_.joinable()) loader_.join();  // the last load has handed over; it is ending
  // The book and main-loop handles are taken here on the main thread and passed to the worker.
  loader_ = std::thread([this, book = AddressBook::handle(), loop = RunLoop::mainHandle()] {
    loadContactsInBackground(book, loop);
  });
}

void QNAlternatePeoplePickerController::loadContactsInBackground(
    std::shared_ptr<AddressBook> book, std::shared_ptr<RunLoop> mainLoop) {
  // `lock_` keeps two loads from reading the book at once.
  std::lock_guard hold(lock_);
  book->reload();
  // One copy of the people, and only its own entries: the book may grow while we read.
  const std::vector<Person> people = book->people();
  std::vector<Row> result;
  result.reserve(people.size());
  for (const Person& person : people) {
    Contact contact = ContactUtils::newContactForPerson(person);
    if (contact.isValid()) result.push_back({std::move(contact), person});
  }
  // The sort is stable, so people whose names collate equal keep the book's order.
  std::stable_sort(result.begin(), result.end(), [](const Row& a, const Row& b) {
    return store::collatesBefore(*a.contact.name, *b.contact.name);
  });
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  if (!mainLoop) return;  // no loop to hand the rows to
  mainLoop->post([weak, rows = std::move(result)]() mutable {
    if (auto list = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock()))
      list->updateContactsView(std::move(rows));
  });
}

void QNAlternatePeoplePickerController::updateContactsView(std::vector<Row> newContacts) {
  // Rows arriving when no load is pending are dropped.
  if (!loading_) return;
  loading_ = false;
  dirty_ = false;
  // An empty book is a normal state (a new user, a new folder), not an error.
  if (newContacts.empty()) log("No contacts in the address book (had {})", rows_.size());
  rows_ = std::move(newContacts);
  // The current search text is applied to the new rows, so the filter survives a reload.
  filterContentForSearchText(search_ ? search_->text() : std::string());
  // The overlay is faded out only if one is still on the table.
  if (auto container = containerView_.lock(); container && QNUIUtils::overlayFor(*container))
    QNUIUtils::fadeOutOverlay(container);
  // `loading_` and `dirty_` are now false, so `selectPerson` can search these rows straight away.
  if (personOfInterest_) selectPerson(*personOfInterest_);
  if (dirtyDuringLoad_) {
    dirtyDuringLoad_ = false;
    // A change noted during the load starts another load at once, so the list ends up matching the
    // book.
    dirty_ = true;
    refreshContacts();
  }
}

void QNAlternatePeoplePickerController::selectPerson(std::int32_t recordID) {
  QN_CHECK_MAIN_THREAD();
  personOfInterest_ = recordID;
  // Until the rows are current, the record ID stays in `personOfInterest_`. It is cleared only
  // once a search happens, so a person filtered out or absent is simply not selected.
  if (!table_ || loading_ || dirty_) return;  // after the next load
  personOfInterest_.reset();
  for (std::size_t i = 0; i < shown_.size(); ++i)
    if (rows_[shown_[i]].person.recordID == recordID) {
      table_->selectRow(ui::IndexPath{0, static_cast<int>(i)});
      table_->scrollToRow(ui::IndexPath{0, static_cast<int>(i)});
      return;
    }
}

ui::TableCell QNAlternatePeoplePickerController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Subtitle;
  cell.accessory = ui::CellAccessory::DetailDisclosureButton;
  const Row* row = shownRow(ip);
  if (!row) return cell;
  const Contact& c = row->contact;
  cell.text = *c.name;
  const std::vector<std::string> none;
  const auto& addresses = c.addresses ? *c.addresses : none;
  if (addresses.empty()) {
    cell.detailText = "no contact information";
    return cell;
  }
  std::vector<std::string> parts;
  // Each kind shows its one address, or a count when there are several. For example, two e-mail
  // addresses and one phone number give "2 email addresses, " followed by the number as
  // `filterAddresses` returns it.
  auto group = [&](std::string_view prefix, std::string_view plural) {
    auto found = ContactUtils::filterAddresses(addresses, prefix);
    if (found.size() == 1) parts.push_back(found[0]);
    if (found.size() > 1) parts.push_back(fmt::format("{} {}", found.size(), plural));
  };
  group("email:", "email addresses");
  group("tel:", "phone numbers");
  cell.detailText = fmt::format("{}", fmt::join(parts, ", "));
  return cell;
}

void QNAlternatePeoplePickerController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  // With `detailOnSelect`, a tap opens the detail page just as the accessory button does.
  if (detailOnSelect) return accessoryButtonTapped(table, ip);
  const Row* row = shownRow(ip);
  if (!row) return;
  // The person as the address book has it now; one deleted since the load is ignored.
  auto person = AddressBook::shared().personWithRecordID(row->person.recordID);
  if (person && onSelectPerson) onSelectPerson(*person);
}

void QNAlternatePeoplePickerController::accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) {
  const Row* row = shownRow(ip);
  if (!row) return;
  auto person = AddressBook::shared().personWithRecordID(row->person.recordID);
  auto* nav = navigationController();
  // No page opens if the person is gone from the book or there is no navigation controller to push
  // on.
  if (!person || !nav) return;
  auto page = std::make_shared<QNAlternatePersonViewController>(*person);
  page->selectable = true;
  // `selectYourself` follows `detailOnSelect`.
  page->selectYourself = detailOnSelect;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // A person chosen on the detail page goes to this list's `onSelectPerson`, reached weakly so the
  // page does not keep the list alive.
  page->peoplePickerDelegate = [weak](const Person& chosen) {
    auto self = std::static_pointer_cast<QNAlternatePeoplePickerController>(weak.lock());
    if (self && self->onSelectPerson) self->onSelectPerson(chosen);
  };
  nav->pushViewController(page, true);
}

}  // namespace qn
