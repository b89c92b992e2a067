#pragma once
// An address book held in memory, for tests and headless runs.
#include <mutex>

#include "platform/addressbook/AddressBook.h"

namespace qn {

class MemoryAddressBook : public AddressBook {
 public:
  // Gives the person the next record ID (from 1) unless it has one; returns the ID.
  std::int32_t add(Person person);
  void setStatus(int status);
  int authorizationStatus() const override;
  std::optional<Person> personWithRecordID(std::int32_t recordID) const override;
  std::vector<Person> people() const override;
  std::optional<std::int32_t> addPerson(const Person& person) override { return add(person); }
  bool updateAddresses(std::int32_t recordID, const std::vector<std::string>& emails,
                       const std::vector<std::string>& phones) override;

 private:
  mutable std::mutex mutex_;
  std::vector<Person> people_;
  std::int32_t nextID_ = 1;
  int status_ = Authorized;
};

}  // namespace qn
