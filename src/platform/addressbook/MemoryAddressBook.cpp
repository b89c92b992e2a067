/*
 * Keeps people in a vector behind one mutex and hands out copies, with record IDs counted up from
 * 1 by add.
 */
#include "platform/addressbook/MemoryAddressBook.h"

#include <algorithm>

namespace qn {

std::int32_t MemoryAddressBook::add(Person person) {
  std::lock_guard lock(mutex_);
  // A given positive ID is kept even when another person already has it. nextID_ still moves past
  // it, so after adding ID 10 the next automatic ID is 11.
  if (person.recordID <= 0) person.recordID = nextID_;
  nextID_ = std::max(nextID_, person.recordID + 1);
  people_.push_back(std::move(person));
  return people_.back().recordID;
}

void MemoryAddressBook::setStatus(int status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

int MemoryAddressBook::authorizationStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::optional<Person> MemoryAddressBook::personWithRecordID(std::int32_t recordID) const {
  std::lock_guard lock(mutex_);
  // When IDs repeat, the person added first is the one found.
  for (auto& p : people_)
    if (p.recordID == recordID) return p;
  return std::nullopt;
}

std::vector<Person> MemoryAddressBook::people() const {
  std::lock_guard lock(mutex_);
  return people_;
}

bool MemoryAddressBook::updateAddresses(std::int32_t recordID,
                                        const std::vector<std::string>& emails,
                                        const std::vector<std::string>& phones) {
  std::lock_guard lock(mutex_);
  for (auto& p : people_)
    if (p.recordID == recordID) {
      p.emails = emails;
      p.phones = phones;
      return true;
    }
  return false;
}

}  // namespace qn
