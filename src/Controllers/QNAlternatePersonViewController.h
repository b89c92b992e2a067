#pragma once
// One person of the address book: the name, the e-mail addresses and the phone numbers. Edit
// lets the user change the addresses (they are written back to the person's card); a toolbar
// button ("This Is Me!" or "Select This Contact") chooses the person. After the page goes away
// an edited person is announced with "kQuarnelAddressBookMayHaveChanged". Main thread.
#include <functional>
#include <memory>
#include <vector>

#include "platform/addressbook/AddressBook.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qn {

class QNAlternatePersonViewController : public ui::ViewController {
 public:
  explicit QNAlternatePersonViewController(Person person);

  // Receives the chosen person (the people picker's delegate).
  std::function<void(const Person&)> peoplePickerDelegate;
  bool selectable = false;
  bool selectYourself = false;

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  const Person& person() const { return person_; }
  void setEditing(bool editing);
  bool isEditing() const { return editing_; }
  void chooseContact();

  // The address fields: the person's e-mails, then one blank for a new one; the same for phones.
  const std::vector<std::shared_ptr<ui::TextField>>& emailFields() const { return emails_; }
  const std::vector<std::shared_ptr<ui::TextField>>& phoneFields() const { return phones_; }

 private:
  void updateEditButton();
  void saveAddresses();
  void layout();
  static void addRow(ui::View& view, const std::string& id, const std::string& value,
                     std::vector<std::shared_ptr<ui::TextField>>& fields,
                     std::vector<std::shared_ptr<ui::Label>>& texts);
  Person person_;
  std::vector<std::shared_ptr<ui::TextField>> emails_, phones_;
  // Outside editing the addresses are shown as plain text in these, one per field.
  std::vector<std::shared_ptr<ui::Label>> emailTexts_, phoneTexts_;
  std::shared_ptr<ui::Label> emailHeading_, phoneHeading_, noAddresses_;
  bool editing_ = false;
  bool dirty_ = false;  // the user edited on this page
};

}  // namespace qn
