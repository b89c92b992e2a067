/*
 * Shows one address-book person as a page with two sections, e-mails then phones, in which each
 * text field is paired by index with a plain-text label. The constructor sets the title; loadView
 * builds the views; setEditing switches between editable fields and read-only labels, hides empty
 * sections and writes changed addresses back through AddressBook when editing ends; layout stacks
 * whatever is visible. Any switch of mode marks the page dirty, and leaving it then posts the
 * may-have-changed notification with the record ID. The toolbar button hands the person to
 * peoplePickerDelegate.
 */
#include "Controllers/QNAlternatePersonViewController.h"

#include <tuple>

#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {
// Vertical step per row: fields and labels are kRow - 6 tall, which leaves a 6-point gap between
// rows.
constexpr double kRow = 40;

// Strips only spaces and tabs at both ends, so newlines stay. All-blank text gives an empty
// string, and " a b\t" gives "a b".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // The length runs from the first to the last kept character: "  ab " has first 2 and last 3,
  // which gives 2 characters.
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Trimmed texts in field order, without the empty ones, so the blank new-address row and cleared
// fields add nothing.
std::vector<std::string> valuesOf(const std::vector<std::shared_ptr<ui::TextField>>& fields) {
  std::vector<std::string> values;
  for (const auto& f : fields)
    if (auto v = trimmed(f->text()); !v.empty()) values.push_back(std::move(v));
  return values;
}
}  // namespace

// The title is "First Last", or only the part that is present, e.g. an empty first name and "Lee"
// give "Lee". With no name at all it falls back to the organization.
QNAlternatePersonViewController::QNAlternatePersonViewController(Person person)
    : person_(std::move(person)) {
  std::string name = person_.firstName;
  if (!person_.lastName.empty()) name += (name.empty() ? "" : " ") + person_.lastName;
  setTitle(name.empty() ? person_.organization : name);
  // Built here so the Edit button exists before the view is ever loaded.
  updateEditButton();
}

void QNAlternatePersonViewController::loadView() {
  auto view = std::make_shared<ui::View>();
  view->setFrame({0, 0, 320, 416});
  view->setBackgroundColor(ui::Color::white(0.94));
  // Clears the field and label vectors before filling them, so a reloaded view does not keep the
  // rows of the old one.
  auto section = [&](const std::string& heading, const std::vector<std::string>& values,
                     const char* id, std::vector<std::shared_ptr<ui::TextField>>& fields,
                     std::vector<std::shared_ptr<ui::Label>>& texts) {
    auto label = std::make_shared<ui::Label>();
    label->setText(heading);
    label->setFont(ui::Font::boldSystem(15));
    label->setTextColor(ui::Color::white(0.2));
    view->addSubview(label);
    fields.clear();
    texts.clear();
    for (const auto& value : values) addRow(*view, id, value, fields, texts);
    addRow(*view, id, "", fields, texts);  // the blank for a new address
    return label;
  };
  emailHeading_ = section(localized("email", "email", "Localizable"), person_.emails, "email",
                          emails_, emailTexts_);
  phoneHeading_ = section(localized("phone", "phone", "Localizable"), person_.phones, "phone",
                          phones_, phoneTexts_);
  noAddresses_ = std::make_shared<ui::Label>();
  noAddresses_->setText("no contact information");
  noAddresses_->setFont(ui::Font::system(17));
  noAddresses_->setTextColor(ui::Color::white(0.35));
  noAddresses_->setFrame({14, 12, 296, kRow - 6});
  view->addSubview(noAddresses_);
  // Applies the current mode to the fresh views: fills the labels, hides one side and lays out.
  // editing_ is unchanged, so dirty_ stays as it is.
  setLoadedView(view);
  setEditing(editing_);
}

// Every field gets a label at the same index; layout and setEditing index both vectors with one
// counter, so they must stay the same length.
void QNAlternatePersonViewController::addRow(ui::View& view, const std::string& id,
                                             const std::string& value,
                                             std::vector<std::shared_ptr<ui::TextField>>& fields,
                                             std::vector<std::shared_ptr<ui::Label>>& texts) {
  auto field = std::make_shared<ui::TextField>();
  field->setIdentifier(id);
  field->setBackgroundColor(ui::Color::white());
  field->setText(value);
  view.addSubview(field);
  fields.push_back(std::move(field));
  auto text = std::make_shared<ui::Label>();
  text->setFont(ui::Font::system(17));
  text->setTextColor(ui::Color::white(0.1));
  view.addSubview(text);
  texts.push_back(std::move(text));
}

// y starts at 12: a heading takes 26, each visible row kRow and the end of a section 8. So the
// first row sits at 38, the second at 78. A hidden heading skips its whole section.
void QNAlternatePersonViewController::layout() {
  double y = 12;
  auto section = [&](ui::Label& heading, std::vector<std::shared_ptr<ui::TextField>>& fields,
                     std::vector<std::shared_ptr<ui::Label>>& texts) {
    if (heading.isHidden()) return;
    heading.setFrame({10, y, 300, 22});
    y += 26;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      fields[i]->setFrame({10, y, 300, kRow - 6});
      texts[i]->setFrame({14, y, 296, kRow - 6});
      // A row hidden in both forms still gets a frame but takes no height.
      if (!fields[i]->isHidden() || !texts[i]->isHidden()) y += kRow;
    }
    y += 8;
  };
  section(*emailHeading_, emails_, emailTexts_);
  section(*phoneHeading_, phones_, phoneTexts_);
}

void QNAlternatePersonViewController::updateEditButton() {
  ui::BarButtonItem edit;
  edit.system = editing_ ? ui::BarButtonItem::System::Done : ui::BarButtonItem::System::Edit;
  edit.title = editing_ ? localized("Done", "Done", "Localizable")
                        : localized("Edit", "Edit", "Localizable");
  edit.doneStyle = editing_;
  edit.identifier = "editPerson";
  // The button only toggles the mode; setEditing saves and rebuilds the button.
  edit.action = [this] { setEditing(!editing_); };
  setRightBarButtonItem(edit);
}

void QNAlternatePersonViewController::setEditing(bool editing) {
  // Any change of mode counts as an edit, even when nothing was typed.
  if (editing != editing_) dirty_ = true;
  // Saves before editing_ flips, and only on the step from editing to not editing.
  if (editing_ && !editing) saveAddresses();
  editing_ = editing;
  updateEditButton();
  if (editing_ && isViewLoaded()) {  // the last edit may have filled the blanks
    // back() needs the blank row made by loadView. At most one new blank is added per section each
    // time editing starts.
    if (!emails_.back()->text().empty()) addRow(*view(), "email", "", emails_, emailTexts_);
    if (!phones_.back()->text().empty()) addRow(*view(), "phone", "", phones_, phoneTexts_);
  }
  // Outside editing the addresses are plain text; the blanks for new ones appear while editing.
  // A section with nothing in it shows no heading either; a person with no address at all says so.
  bool nothing = true;
  // Pointers in the tuples let one loop update both sections in place.
  for (auto [fields, texts, heading] : {std::tuple{&emails_, &emailTexts_, emailHeading_.get()},
                                        std::tuple{&phones_, &phoneTexts_, phoneHeading_.get()}}) {
    // While editing a section always shows its heading; otherwise only when some label has text.
    bool shown = editing_;
    for (std::size_t i = 0; i < fields->size(); ++i) {
      (*fields)[i]->setHidden(!editing_);
      (*texts)[i]->setText(trimmed((*fields)[i]->text()));
      (*texts)[i]->setHidden(editing_ || (*texts)[i]->text().empty());
      shown = shown || !(*texts)[i]->isHidden();
    }
    if (heading) heading->setHidden(!shown);
    nothing = nothing && !shown;
  }
  // These checks allow setEditing to run before loadView has built the views.
  if (noAddresses_) noAddresses_->setHidden(!nothing);
  if (emailHeading_) layout();
}

void QNAlternatePersonViewController::saveAddresses() {
  auto emails = valuesOf(emails_), phones = valuesOf(phones_);
  // Values are compared in order, so a reordering counts as a change. Equal lists mean nothing is
  // written.
  if (emails == person_.emails && phones == person_.phones) return;
  // On failure person_ keeps its old lists while the fields keep the typed text, so the next save
  // compares against the old values again.
  if (!AddressBook::shared().updateAddresses(person_.recordID, emails, phones)) {
    NetworkClient::showAlertWithMsg(localized(
        "alert-contact-notsaved", "The contact could not be saved in your address book."));
    return;
  }
  person_.emails = std::move(emails);
  person_.phones = std::move(phones);
}

void QNAlternatePersonViewController::viewDidAppear(bool animated) {
  // Only a selectable page gets the choose button; selectYourself picks its wording.
  if (selectable) {
    ui::BarButtonItem space;
    space.system = ui::BarButtonItem::System::FlexibleSpace;
    ui::BarButtonItem choose;
    choose.title = selectYourself
                       ? localized("This Is Me!", "This Is Me!", "Localizable")
                       : localized("Select This Contact", "Select This Contact", "Localizable");
    choose.doneStyle = true;
    choose.identifier = "chooseContact";
    choose.action = [this] { chooseContact(); };
    setToolbarItems({space, choose});
    if (auto* nav = navigationController()) nav->setToolbarHidden(false, animated);
  }
  Analytics::shared().screen("contact-view");
}

void QNAlternatePersonViewController::viewWillDisappear(bool animated) {
  // Hidden on any departure, including for a page that never showed it.
  if (auto* nav = navigationController()) nav->setToolbarHidden(true, animated);
}

void QNAlternatePersonViewController::viewDidDisappear(bool) {
  if (editing_) setEditing(false);  // leaving the page keeps what was typed
  // The notification is posted once per dirty spell, and the flag is then cleared.
  if (!dirty_) return;
  dirty_ = false;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAddressBookMayHaveChanged),
                                           person_.recordID);
}

void QNAlternatePersonViewController::chooseContact() {
  // Without a receiver the button does nothing.
  if (peoplePickerDelegate) peoplePickerDelegate(person_);
}

}  // namespace qn
