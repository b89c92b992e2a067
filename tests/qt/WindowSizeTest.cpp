// The main window grows in height only, its screens' lists take the room, and its size and
// place come back at the next start.
#include <QWidget>

#include "QtFixture.h"
#include "app/WindowPlacement.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"

namespace qn::qt {
namespace {

class ListScreen : public ui::ViewController {
 public:
  void loadView() override {
    table = std::make_shared<ui::TableView>();
    setLoadedView(table);
  }
  std::shared_ptr<ui::TableView> table;
};

class WindowSize : public QtFixture {};

TEST_F(WindowSize, GrowsInHeightOnlyAndTheListTakesTheRoom) {
  auto list = std::make_shared<ListScreen>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({std::make_shared<ui::NavigationController>(list)});
  window->setRootViewController(tabs);
  showWindow();
  EXPECT_EQ(top->minimumSize(), QSize(320, 480));
  EXPECT_EQ(top->maximumWidth(), 320);
  EXPECT_GT(top->maximumHeight(), 480);
  const double bars = ui::TabBarController::kBarHeight + ui::NavigationController::kBarHeight;
  EXPECT_EQ(list->table->frame().height, 480 - bars);

  top->resize(320, 560);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->frame().height == 560; }));
  EXPECT_EQ(list->table->frame().height, 560 - bars);
  EXPECT_EQ(widgetOf(*list->table)->height(), static_cast<int>(560 - bars));
  EXPECT_EQ(widgetOf(*window)->size(), QSize(320, 560));

  top->resize(500, 300);  // wider and shorter than the phone's screen: held at its limits
  QApplication::processEvents();
  EXPECT_EQ(top->size(), QSize(320, 480));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->frame().height == 480; }));
  EXPECT_EQ(list->table->frame().height, 480 - bars);
}

TEST_F(WindowSize, SizeAndPlaceComeBackAtTheNextStart) {
  EXPECT_FALSE(UserDefaults::standard().dataForKey(kWindowGeometryKey));
  auto first = std::make_unique<QWidget>();
  first->setMinimumSize(320, 480);
  first->setMaximumWidth(320);
  new WindowPlacement(first.get());
  first->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(first.get()));
  first->setGeometry(40, 20, 320, 560);
  // Written once the window has been still for a moment.
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return UserDefaults::standard().dataForKey(kWindowGeometryKey).has_value(); }));
  const QRect placed = first->geometry();
  first.reset();

  QWidget again;
  again.setMinimumSize(320, 480);
  again.setMaximumWidth(320);
  new WindowPlacement(&again);
  EXPECT_EQ(again.geometry(), placed);
}

}  // namespace
}  // namespace qn::qt
