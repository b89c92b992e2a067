/*
 * Builds a form of four labelled text fields for a new address-book person and turns their trimmed
 * text into a `Person`. The constructor wires Cancel to the `onCancel` hook and Save to `save()`.
 * `loadView` creates the fields in `Field` order, so `fields_` can be indexed by that enum.
 * `save()` loads the view before `person()` reads the fields.
 */
#include "Controllers/NewPersonController.h"

#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/Label.h"

namespace qn {

namespace {
// Only spaces and tabs are trimmed. Text made only of them gives an empty string. For example, "
// Ann\t" has its first kept character at 2 and its last at 4, giving length 3 and the result
// "Ann".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
}  // namespace

NewPersonController::NewPersonController() {
  setTitle(localized("New Contact", "New Contact", "Localizable"));
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  cancel.title = localized("Cancel", "Cancel", "Localizable");
  cancel.action = [this] {
    if (onCancel) onCancel();
  };
  setLeftBarButtonItem(cancel);
  ui::BarButtonItem done;
  done.system = ui::BarButtonItem::System::Save;
  done.title = localized("Save", "Save", "Localizable");
  done.doneStyle = true;
  done.action = [this] { save(); };
  setRightBarButtonItem(done);
}

void NewPersonController::loadView() {
  auto view = std::make_shared<ui::View>();
  view->setFrame({0, 0, 320, 416});
  view->setBackgroundColor(ui::Color::white(0.94));
  // Both tables follow the `Field` enum order, which is what makes `fields_[kEmail]` and
  // `fields_[kPhone]` below the right fields.
  const char* labels[kFieldCount] = {"First", "Last", "Email", "Phone"};
  const char* ids[kFieldCount] = {"firstName", "lastName", "email", "phone"};
  // Cleared so that a second `loadView` does not leave old fields ahead of the new ones and shift
  // every index.
  fields_.clear();
  for (int i = 0; i < kFieldCount; ++i) {
    // Rows are 46 points apart: tops at 16, 62, 108 and 154.
    const double y = 16 + i * 46;
    auto label = std::make_shared<ui::Label>();
    label->setFrame({10, y, 70, 36});
    label->setText(localized(labels[i], labels[i], "Localizable"));
    label->setFont(ui::Font::boldSystem(15));
    label->setTextColor(ui::Color::white(0.2));
    view->addSubview(label);
    auto field = std::make_shared<ui::TextField>();
    field->setIdentifier(ids[i]);
    field->setFrame({84, y, 226, 36});
    field->setBackgroundColor(ui::Color::white());
    field->setReturnPressesDefault(true);  // Return saves, as the Save button does
    view->addSubview(field);
    fields_.push_back(std::move(field));
  }
  fields_[kEmail]->setPlaceholder("name@example.org");
  fields_[kPhone]->setPlaceholder("+1 555 0100");
  setLoadedView(view);
}

void NewPersonController::viewDidAppear(bool) {
  // The size check covers the case where `loadView` has not built the fields.
  if (fields_.size() == kFieldCount) fields_[kFirstName]->becomeFirstResponder();
}

Person NewPersonController::person() const {
  Person p;
  // Without all four fields, an empty person is returned.
  if (fields_.size() != kFieldCount) return p;
  p.firstName = trimmed(fields_[kFirstName]->text());
  p.lastName = trimmed(fields_[kLastName]->text());
  // An empty e-mail or phone adds no entry, rather than adding an empty string.
  if (auto email = trimmed(fields_[kEmail]->text()); !email.empty()) p.emails.push_back(email);
  if (auto phone = trimmed(fields_[kPhone]->text()); !phone.empty()) p.phones.push_back(phone);
  return p;
}

void NewPersonController::save() {
  QN_CHECK_MAIN_THREAD();
  view();  // the fields exist from here on
  if (onSave) onSave(person());
}

}  // namespace qn
