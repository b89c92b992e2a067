// The keyboard on the screen in front, as a desktop user drives it: Tab moves a visible focus
// over what is shown and never under a covering screen; Return presses the focused button or
// else the screen's default; a text field keeps its own return key; Space talks only from the
// talk screen itself.
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "QtFixture.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "qt/ButtonWidget.h"
#include "qt/TableWidget.h"

namespace qn::qt {
namespace {

// Four rows, the last with the round detail button; choosing one reloads the list, as the
// conversations list does.
class ReloadingRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  std::vector<int> chosen;
  int numberOfRows(ui::TableView&, int) override { return 4; }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    c.text = "row " + std::to_string(ip.row);
    if (ip.row == 3) c.accessory = ui::CellAccessory::DetailDisclosureButton;
    return c;
  }
  void accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) override {
    opened.push_back(ip.row);
    if (onOpen) onOpen();
  }
  std::vector<int> opened;
  std::function<void()> onOpen;  // what opening a row shows, if anything
  void didSelectRow(ui::TableView& table, ui::IndexPath ip) override {
    chosen.push_back(ip.row);
    table.reloadData();
  }
};

class Keyboard : public QtFixture {
 protected:
  Keyboard() {
    page->setToolbarItems({defaultItem()});
    nav->setToolbarHidden(false);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    first = button("first", 40);
    second = button("second", 100);
    field = std::make_shared<ui::TextField>();
    field->setFrame({20, 160, 200, 30});
    page->view()->addSubview(field);
    talk = std::make_shared<ui::Button>();
    talk->setFrame({20, 240, 200, 60});
    talk->setHoldsWithSpaceBar(true);
    talk->addAction(ui::ControlEvent::TouchDown, [this] { pressed.push_back("talk"); });
    page->view()->addSubview(talk);
    showWindow();
    renderer->syncNow();
  }
  std::shared_ptr<ui::Button> button(const std::string& name, double y) {
    auto b = std::make_shared<ui::Button>();
    b->setTitle(name);
    b->setFrame({20, y, 200, 40});
    b->addAction(ui::ControlEvent::TouchUpInside, [this, name] { pressed.push_back(name); });
    page->view()->addSubview(b);
    return b;
  }
  ui::BarButtonItem defaultItem() {
    ui::BarButtonItem i;
    i.title = "Next";
    i.doneStyle = true;
    i.action = [this] { pressed.push_back("default"); };
    return i;
  }
  void key(int k, QWidget* to = nullptr) {
    QWidget* target = to ? to : QApplication::focusWidget() ? QApplication::focusWidget() : top;
    QTest::keyClick(target, static_cast<Qt::Key>(k));
    renderer->syncNow();
  }
  // Tabs round the window once, noting each view's widget that took the focus.
  std::vector<QWidget*> tabRound() {
    std::vector<QWidget*> seen;
    for (int i = 0; i < 12; ++i) {
      key(Qt::Key_Tab);
      seen.push_back(QApplication::focusWidget());
    }
    return seen;
  }
  // A list of four `rows` on the page (they are its delegate too; the list holds them
  // weakly, so the test keeps them), not yet drawn.
  std::shared_ptr<ui::TableView> addRows(const std::shared_ptr<ReloadingRows>& rows) {
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 320, 320, 180});
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    page->view()->addSubview(table);
    return table;
  }
  // The list widget that draws `table`, or null.
  QListView* listOf(const ui::TableView& table) {
    auto* widget = dynamic_cast<TableWidget*>(renderer->widgetFor(table));
    return widget ? widget->list() : nullptr;
  }
  bool reached(const std::vector<QWidget*>& seen, const ui::View& v) {
    QWidget* w = renderer->widgetFor(v);
    return std::find(seen.begin(), seen.end(), w) != seen.end();
  }

  std::shared_ptr<ui::ViewController> page = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::NavigationController> nav = std::make_shared<ui::NavigationController>(page);
  std::shared_ptr<ui::Button> first, second, talk;
  std::shared_ptr<ui::TextField> field;
  std::vector<std::string> pressed;
};

TEST_F(Keyboard, TabShowsAFocusThatReturnPresses) {
  auto* firstWidget = dynamic_cast<ButtonWidget*>(renderer->widgetFor(*first));
  ASSERT_TRUE(firstWidget);
  const QImage idle = firstWidget->grab().toImage();
  const auto seen = tabRound();
  EXPECT_TRUE(reached(seen, *first));
  EXPECT_TRUE(reached(seen, *second));
  EXPECT_FALSE(reached(seen, *talk)) << "the space bar holds the talk button; Tab passes it";
  while (QApplication::focusWidget() != firstWidget) key(Qt::Key_Tab);
  EXPECT_TRUE(firstWidget->hasKeyboardFocus());
  EXPECT_NE(firstWidget->grab().toImage(), idle) << "the focus shows";
  key(Qt::Key_Return);
  EXPECT_EQ(pressed, std::vector<std::string>{"first"});
}

// A toolbar whose items change (the main screen's, as a recipient is chosen) gets new buttons,
// and a segmented control shown on a screen gets its segments: Tab takes them in reading order
// like the rest, although they are laid out only as they come.
TEST_F(Keyboard, NewBarButtonsAndSegmentsAreTabbedInReadingOrder) {
  auto bar = std::make_shared<ui::Toolbar>();
  bar->setFrame({0, 320, 320, 44});
  page->view()->addSubview(bar);
  auto items = [](const std::string& voice) {
    std::vector<ui::BarButtonItem> all;
    for (const std::string& title :
         {std::string("Replay"), voice, std::string("Map"), std::string("Friend")}) {
      ui::BarButtonItem flex;
      flex.system = ui::BarButtonItem::System::FlexibleSpace;
      if (!all.empty()) all.push_back(flex);
      ui::BarButtonItem item;
      item.title = title;
      item.action = [] {};
      all.push_back(item);
    }
    return all;
  };
  // And the segments of a control shown later, on a screen that changes nothing after it.
  auto segments = std::make_shared<ui::SegmentedControl>();
  segments->setTitles({"Shift", "Note", "Scale"});
  segments->setFrame({20, 10, 280, 28});
  page->view()->addSubview(segments);
  renderer->syncNow();
  auto shownSegments = renderer->widgetFor(*segments)->findChildren<QToolButton*>();
  ASSERT_EQ(shownSegments.size(), 3);
  for (auto* s : shownSegments) EXPECT_TRUE(s->isVisible()) << s->text().toStdString();
  EXPECT_LT(shownSegments[0]->mapTo(top, QPoint()).x(), shownSegments[1]->mapTo(top, QPoint()).x());
  EXPECT_EQ(shownSegments[2]->nextInFocusChain(), renderer->widgetFor(*first))
      << "above the buttons below";
  bar->setItems(items("Voice"));
  renderer->syncNow();
  QApplication::processEvents();
  bar->setItems(items("Voice On"));
  renderer->syncNow();
  std::vector<QToolButton*> shown;
  for (auto* b : renderer->widgetFor(*bar)->findChildren<QToolButton*>())
    if (b->isVisible()) shown.push_back(b);
  ASSERT_EQ(shown.size(), 4u);
  for (std::size_t i = 1; i < shown.size(); ++i)
    EXPECT_GT(shown[i]->x(), shown[i - 1]->x()) << "placed at once, where Tab's order is read";
  QToolButton* replay = shown.front();
  ASSERT_EQ(replay->text(), "Replay");
  std::vector<std::string> next;
  for (QWidget* w = replay->nextInFocusChain(); w != replay; w = w->nextInFocusChain())
    if (std::find(shown.begin(), shown.end(), w) != shown.end())
      next.push_back(static_cast<QToolButton*>(w)->text().toStdString());
  EXPECT_EQ(next, (std::vector<std::string>{"Voice On", "Map", "Friend"}));
}

// The focus a window hands its first widget as it opens, or moves on from a widget that
// went away, was not asked for: it shows nothing, and Return goes to the screen's default.
TEST_F(Keyboard, AFocusNotGivenByTheKeyboardLeavesReturnToTheScreen) {
  auto* firstWidget = dynamic_cast<ButtonWidget*>(renderer->widgetFor(*first));
  for (auto reason : {Qt::ActiveWindowFocusReason, Qt::TabFocusReason}) {
    firstWidget->clearFocus();
    firstWidget->setFocus(reason);
    EXPECT_FALSE(firstWidget->hasKeyboardFocus());
    key(Qt::Key_Return);
  }
  EXPECT_EQ(pressed, (std::vector<std::string>{"default", "default"}));
}

// A slider's keys move it by its own steps, from wherever a drag left it to the next mark.
TEST_F(Keyboard, ASliderStepsByItsOwnStepsAndPages) {
  auto slider = std::make_shared<ui::Slider>();
  slider->setFrame({20, 200, 200, 30});
  slider->setRange(0, 11);
  slider->setSteps(1, 3);
  slider->setValue(8);
  page->view()->addSubview(slider);
  renderer->syncNow();
  QWidget* w = renderer->widgetFor(*slider);
  ASSERT_TRUE(w);
  struct Step {
    int key;
    double from, to;
  };
  const Step steps[] = {
      {Qt::Key_Right, 8, 9},    {Qt::Key_Left, 9, 8},   {Qt::Key_PageDown, 8, 5},
      {Qt::Key_PageUp, 5, 8},   {Qt::Key_Left, 5.5, 5}, {Qt::Key_Right, 5.5, 6},
      {Qt::Key_PageUp, 10, 11}, {Qt::Key_Home, 7, 0},   {Qt::Key_End, 7, 11},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(::testing::Message() << "key " << s.key << " from " << s.from);
    slider->setValue(s.from);
    renderer->syncNow();
    key(s.key, w);
    EXPECT_DOUBLE_EQ(slider->value(), s.to);
  }
  // A pitch slider's twelfths land on each half-step, however the last one was rounded.
  slider->setRange(-1, 1);
  slider->setSteps(1.0 / 12, 0.5);
  slider->setValue(0);
  for (int i = 1; i <= 12; ++i) {
    key(Qt::Key_Right, w);
    EXPECT_NEAR(slider->value() * 12, i, 1e-9);
  }
  key(Qt::Key_Right, w);
  EXPECT_DOUBLE_EQ(slider->value(), 1);
}

// Return or Space chooses the keyboard's row; the list reloaded by the choice keeps the
// keyboard on that row, so the next arrow goes on from it.
TEST_F(Keyboard, AChosenRowKeepsTheKeyboardsPlace) {
  auto rows = std::make_shared<ReloadingRows>();
  auto table = addRows(rows);
  talk->setHidden(true);  // Space is the list's here, not the talk button's
  renderer->syncNow();
  QListView* list = listOf(*table);
  ASSERT_TRUE(list);
  list->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Down, list);  // from the first row to the second
  key(Qt::Key_Return, list);
  key(Qt::Key_Down, list);
  key(Qt::Key_Space, list);
  EXPECT_EQ(rows->chosen, (std::vector<int>{1, 2}));
  EXPECT_EQ(list->currentIndex().row(), 2);
}

// The round detail button of a row (the main screen's way into a conversation's messages) is
// pressed by the Right arrow on that row; elsewhere the arrow does nothing.
TEST_F(Keyboard, TheRightArrowPressesTheRowsDetailButton) {
  auto rows = std::make_shared<ReloadingRows>();
  auto table = addRows(rows);
  renderer->syncNow();
  QListView* list = listOf(*table);
  ASSERT_TRUE(list);
  list->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Down, list);
  key(Qt::Key_Down, list);
  key(Qt::Key_Right, list);  // row 2: no button
  EXPECT_TRUE(rows->opened.empty());
  key(Qt::Key_Down, list);
  key(Qt::Key_Right, list);
  EXPECT_EQ(rows->opened, std::vector<int>{3});
  EXPECT_TRUE(rows->chosen.empty()) << "opening is not choosing";
}

// A screen that comes back from under another (Back from an extra) gets a new list: the arrows
// go on from the row its keyboard was on, not from the top.
TEST_F(Keyboard, AListComingBackKeepsTheKeyboardsRow) {
  auto rows = std::make_shared<ReloadingRows>();
  auto table = addRows(rows);
  renderer->syncNow();
  auto list = [&] { return listOf(*table); };
  list()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Down, list());
  key(Qt::Key_Down, list());
  ASSERT_EQ(list()->currentIndex().row(), 2);
  table->removeFromSuperview();  // covered: its widget goes
  renderer->syncNow();
  ASSERT_EQ(renderer->widgetFor(*table), nullptr);
  page->view()->addSubview(table);
  renderer->syncNow();
  list()->setFocus(Qt::TabFocusReason);
  key(Qt::Key_Down, list());
  EXPECT_EQ(list()->currentIndex().row(), 3);
}

// A list whose row opens a screen over it, as a conversation's round button opens its
// messages: the list's widget goes while it is covered, and Escape brings a new one. Above the
// list, a button that opens the same screen.
class ListUnderAScreen : public Keyboard {
 protected:
  ListUnderAScreen() {
    rows->onOpen = [this] { openOver(); };
    above->setTitle("above");
    above->setFrame({20, 10, 200, 40});
    above->addAction(ui::ControlEvent::TouchUpInside, [this] { openOver(); });
    listPage->view()->addSubview(above);
    table->setFrame({0, 60, 320, 240});
    table->setDataSource(rows);
    table->setDelegate(rows);
    table->reloadData();
    listPage->view()->addSubview(table);
    nav->pushViewController(listPage, false);
    renderer->syncNow();
  }
  void openOver() { nav->pushViewController(std::make_shared<ui::ViewController>(), false); }
  QListView* list() { return listOf(*table); }
  bool listHasKeyboard() { return list() && QApplication::focusWidget() == list(); }
  void tabIntoList() {
    for (int i = 0; i < 12 && !listHasKeyboard(); ++i) key(Qt::Key_Tab);
    ASSERT_TRUE(listHasKeyboard());
  }
  // The row with the round button opens the screen, and Escape comes back from it.
  void openLastRowAndComeBack() {
    while (list()->currentIndex().row() < 3) key(Qt::Key_Down);
    key(Qt::Key_Right);
    ASSERT_EQ(rows->opened, std::vector<int>{3});
    ASSERT_EQ(renderer->widgetFor(*table), nullptr) << "covered: its widget went";
    key(Qt::Key_Escape);
    ASSERT_EQ(nav->topViewController(), listPage.get());
    ASSERT_TRUE(list());
  }
  // The list as drawn, with or without the keyboard's row.
  QImage looks() { return list()->grab().toImage(); }

  std::shared_ptr<ReloadingRows> rows = std::make_shared<ReloadingRows>();
  std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>();
  std::shared_ptr<ui::ViewController> listPage = std::make_shared<ui::ViewController>();
  std::shared_ptr<ui::Button> above = std::make_shared<ui::Button>();
};

// Tabbed into: the list comes back with the keyboard on its row, shown as it was, and the
// arrows go on from there.
TEST_F(ListUnderAScreen, TabbedIntoItTakesTheKeyboardBackOnItsRow) {
  tabIntoList();
  while (list()->currentIndex().row() < 3) key(Qt::Key_Down);
  const QImage before = looks();
  openLastRowAndComeBack();
  EXPECT_TRUE(listHasKeyboard());
  EXPECT_EQ(list()->currentIndex().row(), 3);
  EXPECT_EQ(looks(), before) << "the keyboard's row shows as it did";
  key(Qt::Key_Up);
  EXPECT_EQ(list()->currentIndex().row(), 2);
  key(Qt::Key_Return);
  EXPECT_EQ(rows->chosen, std::vector<int>{2});
}

// Clicked into: the list takes the keyboard back too, and shows no keyboard row the click
// did not show.
TEST_F(ListUnderAScreen, ClickedIntoItTakesTheKeyboardBackWithoutShowingItsRow) {
  QWidget* rowsArea = list()->viewport();
  const QRect last = list()->visualRect(list()->model()->index(3, 0));
  QTest::mouseClick(rowsArea, Qt::LeftButton, {}, QPoint(20, last.center().y()));
  renderer->syncNow();
  ASSERT_TRUE(listHasKeyboard());
  ASSERT_EQ(rows->chosen, std::vector<int>{3});
  const QImage before = looks();
  openLastRowAndComeBack();
  EXPECT_TRUE(listHasKeyboard());
  EXPECT_EQ(looks(), before);
  key(Qt::Key_Up);
  EXPECT_EQ(list()->currentIndex().row(), 2);
}

// The keyboard was elsewhere when the screen came over the list: the list keeps its row but
// takes nothing.
TEST_F(ListUnderAScreen, AListWithoutTheKeyboardTakesNoneBack) {
  tabIntoList();
  key(Qt::Key_Down);
  key(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), renderer->widgetFor(*above));
  key(Qt::Key_Return);  // opens the screen
  ASSERT_NE(nav->topViewController(), listPage.get());
  key(Qt::Key_Escape);
  ASSERT_EQ(nav->topViewController(), listPage.get());
  ASSERT_TRUE(list());
  EXPECT_FALSE(listHasKeyboard());
  EXPECT_EQ(list()->currentIndex().row(), 1);
}

// Back under a cover (a busy overlay over the list): the keyboard waits until the list is in
// front, where a key would not act on it unseen; unless the person put it somewhere
// meanwhile.
TEST_F(ListUnderAScreen, ComingBackCoveredItTakesTheKeyboardOnceInFront) {
  for (const bool personMovesOn : {false, true}) {
    SCOPED_TRACE(personMovesOn ? "the person moved the keyboard" : "left alone");
    tabIntoList();
    while (list()->currentIndex().row() < 3) key(Qt::Key_Down);
    key(Qt::Key_Right);
    ASSERT_NE(nav->topViewController(), listPage.get());
    auto cover = std::make_shared<ui::View>();
    cover->setFrame(table->frame());
    listPage->view()->addSubview(cover);
    key(Qt::Key_Escape);
    ASSERT_EQ(nav->topViewController(), listPage.get());
    ASSERT_TRUE(list());
    EXPECT_FALSE(listHasKeyboard()) << "not while covered";
    if (personMovesOn) {
      for (int i = 0; i < 12 && QApplication::focusWidget() != renderer->widgetFor(*above); ++i)
        key(Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), renderer->widgetFor(*above));
    }
    cover->removeFromSuperview();
    renderer->syncNow();
    if (personMovesOn)
      EXPECT_EQ(QApplication::focusWidget(), renderer->widgetFor(*above));
    else
      EXPECT_TRUE(listHasKeyboard());
    rows->opened.clear();
  }
}

TEST_F(Keyboard, ATextFieldKeepsItsReturnKey) {
  int returns = 0;
  field->addAction(ui::ControlEvent::EditingDidEndOnExit, [&] { ++returns; });
  auto* edit = qobject_cast<QLineEdit*>(renderer->widgetFor(*field));
  ASSERT_TRUE(edit);
  edit->setFocus();
  key(Qt::Key_Return, edit);
  EXPECT_EQ(returns, 1);
  EXPECT_TRUE(pressed.empty());
}

// Escape leaves a sheet wherever the focus is on it, a field included; Return does not.
TEST_F(Keyboard, EscapeCancelsASheetFromItsFocusedField) {
  auto sheet = std::make_shared<ui::ViewController>();
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  cancel.action = [this] { pressed.push_back("cancel"); };
  sheet->setLeftBarButtonItem(cancel);
  auto search = std::make_shared<ui::TextField>();
  search->setFrame({20, 20, 200, 30});
  sheet->view()->addSubview(search);
  page->presentViewController(std::make_shared<ui::NavigationController>(sheet), false);
  auto* edit = qobject_cast<QLineEdit*>(widgetOf(*search));
  ASSERT_TRUE(edit);
  edit->setFocus();
  key(Qt::Key_Return, edit);
  EXPECT_TRUE(pressed.empty());
  key(Qt::Key_Escape, edit);
  EXPECT_EQ(pressed, std::vector<std::string>{"cancel"});
}

// A screen presented over this one (a picker, the wizard) takes every key: Tab never reaches
// what it covers, Return and Escape are its own, and Space does not talk from under it.
TEST_F(Keyboard, NothingUnderACoveringScreenTakesAKey) {
  auto cover = std::make_shared<ui::ViewController>();
  page->presentViewController(cover, false);
  renderer->syncNow();
  const auto seen = tabRound();
  EXPECT_FALSE(reached(seen, *first));
  EXPECT_FALSE(reached(seen, *second));
  EXPECT_FALSE(reached(seen, *field));
  key(Qt::Key_Return, top);
  QTest::keyPress(top, Qt::Key_Space);
  QTest::keyRelease(top, Qt::Key_Space);
  EXPECT_TRUE(pressed.empty());

  cover->dismissViewController(false);
  renderer->syncNow();
  EXPECT_TRUE(reached(tabRound(), *first));
  // Uncovered, it talks, even with a button focused (not in a text field, where it is text).
  while (QApplication::focusWidget() != renderer->widgetFor(*first)) key(Qt::Key_Tab);
  QTest::keyPress(top, Qt::Key_Space);
  QTest::keyRelease(top, Qt::Key_Space);
  EXPECT_EQ(pressed, std::vector<std::string>{"talk"});
}

}  // namespace
}  // namespace qn::qt
