/*
 * Lists the address book's people as contacts in a table that uses this controller as its data
 * source and delegate. reload rebuilds the rows from the address book each time the view appears.
 * A person asked for with selectPerson before the table exists is remembered and selected on the
 * first reload. A tap looks the person up afresh and hands them to onSelectPerson.
 */
#include "Controllers/AddressBookContactsList.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

#include "Classes/ContactUtils.h"

namespace qn {

void AddressBookContactsList::loadView() {
  table_ = std::make_shared<ui::TableView>();
  table_->setFrame({0, 0, 320, 416});
  auto self = std::static_pointer_cast<AddressBookContactsList>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  setLoadedView(table_);
  reload();
}

void AddressBookContactsList::viewWillAppear(bool) {
  reload();
}

void AddressBookContactsList::reload() {
  rows_.clear();
  for (auto& person : AddressBook::shared().people()) {
    Contact contact = ContactUtils::newContactForPerson(person);
    // People whose contact is not valid are left out; the stable sort then keeps address-book
    // order among equal names.
    if (contact.isValid()) rows_.push_back({std::move(contact), person});
  }
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const Row& a, const Row& b) { return *a.contact.name < *b.contact.name; });
  if (!table_) return;
  table_->reloadData();
  if (personOfInterest_) selectPerson(*personOfInterest_);
}

void AddressBookContactsList::selectPerson(std::int32_t recordID) {
  personOfInterest_ = recordID;
  if (!table_) return;
  // Cleared whether or not the person is found: an unknown record ID selects nothing.
  personOfInterest_.reset();
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].person.recordID == recordID) {
      table_->selectRow(ui::IndexPath{0, static_cast<int>(i)});
      table_->scrollToRow(ui::IndexPath{0, static_cast<int>(i)});
      return;
    }
}

ui::TableCell AddressBookContactsList::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Subtitle;
  // A row outside the list gets an empty subtitle cell instead of a read past rows_.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= rows_.size()) return cell;
  const Contact& c = rows_[static_cast<std::size_t>(ip.row)].contact;
  cell.text = *c.name;
  const std::vector<std::string> none;
  const auto& addresses = c.addresses ? *c.addresses : none;
  if (addresses.empty()) {
    cell.detailText = "no contact information";
    return cell;
  }
  std::vector<std::string> parts;
  auto group = [&](std::string_view prefix, std::string_view plural) {
    auto found = ContactUtils::filterAddresses(addresses, prefix);
    if (found.size() == 1) parts.push_back(found[0]);
    // One address is shown as it is, several as a count: one email and three phone numbers give
    // that address, then "3 phone numbers".
    if (found.size() > 1) parts.push_back(fmt::format("{} {}", found.size(), plural));
  };
  group("email:", "email addresses");
  group("tel:", "phone numbers");
  cell.detailText = fmt::format("{}", fmt::join(parts, ", "));
  return cell;
}

void AddressBookContactsList::didSelectRow(ui::TableView&, ui::IndexPath ip) {
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= rows_.size()) return;
  // The person as the address book has it now; one deleted since the load is ignored.
  auto person = AddressBook::shared().personWithRecordID(
      rows_[static_cast<std::size_t>(ip.row)].person.recordID);
  if (person && onSelectPerson) onSelectPerson(*person);
}

}  // namespace qn
