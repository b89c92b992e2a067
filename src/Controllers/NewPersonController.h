#pragma once
// The new-person editor of the address book: first and last name, an e-mail address and a
// phone number, with Cancel and Save in its navigation bar. Save hands the person to
// `onSave`, which closes the editor when it took the person; Cancel calls `onCancel`. Return
// in any field does what Save does.
#include <functional>
#include <memory>

#include "platform/addressbook/AddressBook.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qn {

class NewPersonController : public ui::ViewController {
 public:
  NewPersonController();
  std::function<void(const Person&)> onSave;
  std::function<void()> onCancel;

  void loadView() override;
  // The first name takes the keyboard: the page is there to be typed into.
  void viewDidAppear(bool animated) override;
  // The person the fields describe now.
  Person person() const;
  void save();

  ui::TextField& field(int index) { return *fields_[static_cast<std::size_t>(index)]; }
  enum Field { kFirstName = 0, kLastName, kEmail, kPhone, kFieldCount };

 private:
  std::vector<std::shared_ptr<ui::TextField>> fields_;
};

}  // namespace qn
