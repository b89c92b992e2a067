#pragma once
// People from a folder of vCard files (*.vcf, one or more cards each). A person's record ID
// comes from the card's UID (or its file and place when it has none), so it stays the same
// across runs. The folder is read on first use and again on reload(); a new person is a new
// file in it; an edit rewrites only the address lines of the person's own card.
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/addressbook/AddressBook.h"

namespace qn {

class VCardAddressBook : public AddressBook {
 public:
  explicit VCardAddressBook(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::optional<Person> personWithRecordID(std::int32_t recordID) const override;
  std::vector<Person> people() const override;
  void reload() override;
  // Writes the person as a card of its own ("<uid>.vcf", readable by the user only).
  std::optional<std::int32_t> addPerson(const Person& person) override;
  bool updateAddresses(std::int32_t recordID, const std::vector<std::string>& emails,
                       const std::vector<std::string>& phones) override;

 private:
  void loadLocked() const;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable std::vector<Person> people_;
  struct Place {
    std::filesystem::path file;
    std::size_t card = 0;  // its place among the file's cards
  };
  mutable std::map<std::int32_t, Place> places_;
};

}  // namespace qn
