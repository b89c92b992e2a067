#pragma once
// The address book: people with names, phones, e-mails, social profiles and record IDs.
// Linux has none of its own; VCardAddressBook reads a folder of vCards, MemoryAddressBook
// serves tests. Thread-safe: the network thread refreshes contacts from it too.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qn {

struct Person {
  std::int32_t recordID = 0;  // from 1; stable across runs
  std::string firstName, middleName, lastName, suffix, organization;
  std::vector<std::string> phones;  // in card order
  std::vector<std::string> emails;
  std::vector<std::pair<std::string, std::string>> socialProfiles;  // (service, user name)
};

class AddressBook {
 public:
  // 0 not determined, 1 restricted, 2 denied, 3 authorised.
  enum Status { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

  virtual ~AddressBook() = default;
  virtual int authorizationStatus() const { return Authorized; }
  // Calls back (on any thread) with whether access is granted. Linux asks nobody.
  virtual void requestAccess(std::function<void(bool granted)> done) {
    done(authorizationStatus() == Authorized);
  }
  virtual std::optional<Person> personWithRecordID(std::int32_t recordID) const = 0;
  virtual std::vector<Person> people() const = 0;
  // Saves a new person; its record ID, or nothing when this book cannot be written.
  virtual std::optional<std::int32_t> addPerson(const Person& /*person*/) { return std::nullopt; }
  // Replaces the e-mail addresses and phone numbers of a stored person; the rest of the record
  // stays as it is. False when the person is gone or this book cannot be written.
  virtual bool updateAddresses(std::int32_t /*recordID*/,
                               const std::vector<std::string>& /*emails*/,
                               const std::vector<std::string>& /*phones*/) {
    return false;
  }
  // Forgets what was read, so the next call sees the people as they are stored now.
  virtual void reload() {}

  // The vCard folder of the configuration unless one was installed.
  static AddressBook& shared();
  // The shared book, kept alive by the caller (a worker that reads it while the app runs on).
  static std::shared_ptr<AddressBook> handle();
  static void setShared(std::shared_ptr<AddressBook> book);
};

}  // namespace qn
