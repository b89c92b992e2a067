// Alerts through real key events on the real widgets: the talk key never answers one, a
// question never accepts on Return unless the person moved to its accepting button, and
// alerts come one at a time, inside the app's window.
#include <QLabel>
#include <QPushButton>

#include "QtFixture.h"
#include "qt/AlertSheet.h"
#include "qt/QtAlertPresenter.h"
#include "qt/TypeScale.h"

namespace qn::qt {
namespace {

// The button that has the keyboard, once an alert shows one.
QPushButton* focusedButton() {
  auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget());
  return b && b->isVisible() ? b : nullptr;
}

bool buttonShown(const QString& text) {
  for (auto* w : QApplication::allWidgets())
    if (auto* b = qobject_cast<QPushButton*>(w); b && b->isVisible() && b->text() == text)
      return true;
  return false;
}

Alert alertWith(std::vector<std::string> buttons, int cancel, int destructive = -1,
                Alert::Style style = Alert::Style::Alert) {
  Alert a;
  a.message = "Are you sure?";
  a.buttons = std::move(buttons);
  a.cancelButtonIndex = cancel;
  a.destructiveButtonIndex = destructive;
  a.style = style;
  return a;
}

class Alerts : public QtFixture {
 protected:
  Alerts() {
    showWindow();
    presenter = std::make_shared<QtAlertPresenter>(top);
  }
  // Keys go where the person's would: to the widget with the focus.
  QWidget* keyboard() const {
    return QApplication::focusWidget() ? QApplication::focusWidget() : top;
  }

  std::shared_ptr<QtAlertPresenter> presenter;
  std::vector<int> answers;
};

struct Question {
  const char* name;
  Alert alert;
  int returnAnswers;  // the answer Return gives at once: never an accepting choice
};

void PrintTo(const Question& q, std::ostream* os) {
  *os << q.name;
}

class TalkKeyAndReturn : public Alerts, public ::testing::WithParamInterface<Question> {};

TEST_P(TalkKeyAndReturn, NeverAcceptAQuestion) {
  presenter->show(GetParam().alert, [this](int i) { answers.push_back(i); });
  ASSERT_TRUE(QTest::qWaitFor([] { return focusedButton() != nullptr; }));
  // Space tapped, held with the display server's repeats, tapped again.
  QTest::keyClick(keyboard(), Qt::Key_Space);
  QTest::keyPress(keyboard(), Qt::Key_Space);
  for (int i = 0; i < 3; ++i) {
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
    QApplication::sendEvent(keyboard(), &repeat);
  }
  QTest::keyRelease(keyboard(), Qt::Key_Space);
  QTest::qWait(20);
  EXPECT_EQ(answers, std::vector<int>{}) << "the talk key answered";

  QTest::keyClick(keyboard(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<int>{GetParam().returnAnswers});
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, TalkKeyAndReturn,
    ::testing::Values(
        Question{"DeleteMessage", alertWith({"Cancel", "Delete"}, 0, 1), 0},
        // What every URL command's question looks like (the reset of the account among them).
        Question{"YesNoQuestion", alertWith({"No", "Yes"}, 0), 0},
        Question{"BlockSheet",
                 alertWith({"Block", "Add", "Cancel"}, 2, 0, Alert::Style::ActionSheet), 2},
        Question{"Notice", alertWith({"OK"}, -1), 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Alerts, ComeOneAtATimeInsideTheAppsWindow) {
  presenter->show(alertWith({"First"}, -1), [this](int i) {
    answers.push_back(10 + i);
    // Raised by an answer: it waits behind the one already waiting.
    presenter->show(alertWith({"Third"}, -1), [this](int j) { answers.push_back(30 + j); });
  });
  presenter->show(alertWith({"Second"}, -1), [this](int i) { answers.push_back(20 + i); });
  for (const char* shown : {"First", "Second", "Third"}) {
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return focusedButton() && focusedButton()->text() == shown;
    })) << shown;
    EXPECT_EQ(focusedButton()->window(), top) << "not a sheet over the app's window";
    for (const char* other : {"First", "Second", "Third"})
      if (std::string(other) != shown)
        EXPECT_FALSE(buttonShown(other)) << other << " with " << shown;
    QTest::keyClick(keyboard(), Qt::Key_Return);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<int>{10, 20, 30}));
}

TEST_F(Alerts, KeepTheKeyboardAndUseTheAppsTypeScale) {
  presenter->setScale(2);
  Alert a = alertWith({"No", "Yes"}, 0);
  presenter->show(a, [this](int i) { answers.push_back(i); });
  a.title = "Delete";
  presenter->show(a, [this](int i) { answers.push_back(i); });
  AlertSheet* sheet = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = AlertSheet::shownIn(top)) != nullptr; }));
  EXPECT_EQ(sheet->title(), "Ombrel");
  EXPECT_EQ(sheet->findChild<QLabel*>("title")->font().pixelSize(), 2 * type::kTitle);
  EXPECT_EQ(sheet->findChild<QLabel*>("message")->font().pixelSize(), 2 * type::kBody);
  EXPECT_EQ(sheet->buttons()[1]->font().pixelSize(), 2 * type::kBody);
  // Tab goes round the sheet's buttons and never below it; Return then takes the one chosen.
  std::set<QWidget*> visited;
  for (int i = 0; i < 5; ++i) {
    QTest::keyClick(keyboard(), Qt::Key_Tab);
    visited.insert(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, (std::set<QWidget*>{sheet->buttons()[0], sheet->buttons()[1]}));
  for (int i = 0; i < 2 && QApplication::focusWidget() != sheet->buttons()[1]; ++i)
    QTest::keyClick(keyboard(), Qt::Key_Tab);
  QTest::keyClick(keyboard(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 1; }));
  EXPECT_EQ(answers[0], 1);

  ASSERT_TRUE(QTest::qWaitFor([&] {
    auto* next = AlertSheet::shownIn(top);
    return next && next != sheet && next->title() == "Delete";
  }));
  QTest::keyClick(keyboard(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(AlertSheet::shownIn(top), nullptr);
}

// An alert whose news no longer holds (the sound device is back) is taken away without an
// answer: the one waiting with the same tag never shows, another alert still does, and the
// keyboard goes back to where it was, so the next press of the talk key is not swallowed.
TEST_F(Alerts, AWithdrawnAlertGoesUnansweredAndGivesTheKeyboardBack) {
  auto* talk = new QPushButton("Talk", top);
  talk->show();
  talk->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == talk; }));
  Alert lost = alertWith({"OK"}, -1);
  lost.tag = "device-lost";
  lost.message = "lost";
  Alert other = alertWith({"Other"}, -1);
  presenter->show(lost, [this](int i) { answers.push_back(i); });
  presenter->show(lost, [this](int i) { answers.push_back(10 + i); });
  presenter->show(other, [this](int i) { answers.push_back(20 + i); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedButton() && focusedButton()->text() == "OK"; }));

  presenter->withdraw("device-lost");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return focusedButton() && focusedButton()->text() == "Other"; }));
  EXPECT_FALSE(buttonShown("OK"));
  QTest::keyClick(keyboard(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return AlertSheet::shownIn(top) == nullptr; }));
  EXPECT_EQ(answers, std::vector<int>{20});
  EXPECT_EQ(QApplication::focusWidget(), talk);

  // Shown alone, it gives the keyboard straight back.
  presenter->show(lost, [this](int i) { answers.push_back(i); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return focusedButton() && focusedButton()->text() == "OK"; }));
  presenter->withdraw("device-lost");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == talk; }));
  EXPECT_EQ(AlertSheet::shownIn(top), nullptr);
  EXPECT_EQ(presenter->waiting(), 0u);
  EXPECT_EQ(answers, std::vector<int>{20});
}

}  // namespace
}  // namespace qn::qt
