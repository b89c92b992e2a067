// Return in the Address Book's New Contact form, by real key events on the real screens: in
// any field it does what a click on Save does (save and close, or the refusal's alert), nothing
// while Save is off, and a Return that an alert over the form takes saves nothing.
#include <QLineEdit>
#include <functional>
#include <string>

#include "Controllers/NewPersonController.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "QtFixture.h"
#include "platform/addressbook/MemoryAddressBook.h"
#include "platform/ui/NavigationController.h"
#include "qt/QtAlertPresenter.h"

namespace qn::qt {
namespace {

class NewContactKeys : public QtFixture {
 protected:
  NewContactKeys() {
    AddressBook::setShared(book);
    picker = std::make_shared<QNAlternatePeoplePickerController>();
    window->setRootViewController(std::make_shared<ui::NavigationController>(picker));
    window->makeKeyAndVisible();
    showWindow();
    AlertPresenter::setShared(std::make_shared<QtAlertPresenter>(top));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !picker->isLoading(); }));
  }
  ~NewContactKeys() override {
    // Transitions and loads run out first, and their spent timers go: a transition's timer
    // holds the screens, and the picker's loading thread may then hold the last of the loop
    // and end the picker there.
    EXPECT_TRUE(QTest::qWaitFor([this] { return settled(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->setRootViewController(nullptr);
    picker.reset();
    AlertPresenter::setShared(nullptr);
    AddressBook::setShared(nullptr);
  }

  bool settled() const {
    auto* sheet = window->rootViewController()->presentedViewController();
    return !picker->isLoading() && (sheet ? sheet : picker.get())->isVisible();
  }
  // The picker's "+": the form, once its first field has the keyboard.
  NewPersonController* openForm() {
    picker->navigationItem().right->action();
    auto* sheet = window->rootViewController()->presentedViewController();
    auto* sheetNav = dynamic_cast<ui::NavigationController*>(sheet);
    auto* form =
        sheetNav ? dynamic_cast<NewPersonController*>(sheetNav->topViewController()) : nullptr;
    if (!form || !QTest::qWaitFor([&] { return keyboard() == edit(*form, form->kFirstName); }))
      return nullptr;
    return form;
  }
  QLineEdit* edit(NewPersonController& form, int field) {
    return qobject_cast<QLineEdit*>(widgetOf(form.field(field)));
  }
  bool formOpen() { return window->rootViewController()->presentedViewController() != nullptr; }
  // Keys go where the person's would: to the widget with the focus.
  QWidget* keyboard() const {
    return QApplication::focusWidget() ? QApplication::focusWidget() : top;
  }
  void press(Qt::Key key) {
    QTest::keyClick(keyboard(), key);
    renderer->syncNow();
  }
  void type(const char* text) {
    QTest::keyClicks(keyboard(), text);
    renderer->syncNow();
  }
  AlertSheet* alert() { return AlertSheet::shownIn(top); }

  std::shared_ptr<MemoryAddressBook> book = std::make_shared<MemoryAddressBook>();
  std::shared_ptr<QNAlternatePeoplePickerController> picker;
};

struct FieldCase {
  const char* name;
  NewPersonController::Field field;
  const char* typed;
  std::function<std::string(const Person&)> saved;
};

TEST_F(NewContactKeys, ReturnInAnyFieldSavesAsSaveDoes) {
  const FieldCase cases[] = {
      {"first name", NewPersonController::kFirstName, "Bo",
       [](const Person& p) { return p.firstName; }},
      {"last name", NewPersonController::kLastName, "Lee",
       [](const Person& p) { return p.lastName; }},
      {"email", NewPersonController::kEmail, "ann@example.org",
       [](const Person& p) { return p.emails.empty() ? "" : p.emails.front(); }},
      {"phone", NewPersonController::kPhone, "+46 70 123 45 67",
       [](const Person& p) { return p.phones.empty() ? "" : p.phones.front(); }},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewPersonController* form = openForm();
    ASSERT_TRUE(form);
    if (c.field != NewPersonController::kFirstName) type("Ann");
    for (int i = 0; i < c.field; ++i) press(Qt::Key_Tab);
    ASSERT_EQ(keyboard(), edit(*form, c.field));
    type(c.typed);
    press(Qt::Key_Return);
    EXPECT_FALSE(alert());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !formOpen(); })) << "saved and closed";
    const auto people = book->people();
    ASSERT_FALSE(people.empty());
    EXPECT_EQ(c.saved(people.back()), c.typed);
  }
  EXPECT_EQ(book->people().size(), std::size(cases));
}

// Return does nothing while the form's Save is off: no save, no alert, the form stays.
TEST_F(NewContactKeys, ReturnDoesNothingWhileSaveIsOff) {
  NewPersonController* form = openForm();
  ASSERT_TRUE(form);
  auto save = *form->navigationItem().right;
  save.enabled = false;
  form->setRightBarButtonItem(save);
  type("Ann");
  press(Qt::Key_Return);
  EXPECT_FALSE(alert());
  EXPECT_TRUE(formOpen());
  EXPECT_TRUE(book->people().empty());
}

// Without a name Return brings up Save's refusal; the Return that answers it, and that key's
// repeats, save nothing.
TEST_F(NewContactKeys, TheReturnThatAnswersTheRefusalSavesNothing) {
  NewPersonController* form = openForm();
  ASSERT_TRUE(form);
  type("  ");
  press(Qt::Key_Return);
  ASSERT_TRUE(alert());
  EXPECT_TRUE(alert()->message().contains("You must include a valid name for the contact."))
      << alert()->message().toStdString();
  press(Qt::Key_Return);  // Continue
  EXPECT_FALSE(alert());
  ASSERT_EQ(keyboard(), edit(*form, form->kFirstName)) << "back in the field";
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", /*autorep=*/true);
  QApplication::sendEvent(keyboard(), &repeat);
  renderer->syncNow();
  EXPECT_FALSE(alert()) << "a held key's repeat is no new Return";
  EXPECT_TRUE(formOpen());
  EXPECT_TRUE(book->people().empty());
}

// An alert over a form that could be saved takes the Return; the form saves on the next one.
TEST_F(NewContactKeys, AnAlertOverTheFormTakesTheReturn) {
  NewPersonController* form = openForm();
  ASSERT_TRUE(form);
  type("Ann");
  int answers = 0;
  Alert notice;
  notice.message = "The service cannot be reached.";
  notice.buttons = {"OK"};
  AlertPresenter::shared().show(notice, [&answers](int) { ++answers; });
  ASSERT_TRUE(alert());
  press(Qt::Key_Return);
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(formOpen());
  EXPECT_TRUE(book->people().empty());
  ASSERT_EQ(keyboard(), edit(*form, form->kFirstName));
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !formOpen(); }));
  ASSERT_EQ(book->people().size(), 1u);
  EXPECT_EQ(book->people().front().firstName, "Ann");
}

}  // namespace
}  // namespace qn::qt
