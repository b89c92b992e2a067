// Escape and Return as the desktop sends them to the screen in front.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn::ui {
namespace {

class KeyCommands : public ::testing::Test {
 protected:
  KeyCommands() {
    talk->setTitle("Talk");
    window->setRootViewController(tabs);
    tabs->setViewControllers({talkNav});
    window->makeKeyAndVisible();
  }
  BarButtonItem item(std::string name, bool done = false) {
    BarButtonItem i;
    i.title = name;
    i.doneStyle = done;
    i.action = [this, name] { pressed.push_back(name); };
    return i;
  }
  void settle() { env.loop().advance(Duration(ViewController::kTransitionMs)); }

  test::TestEnvironment env{/*virtualTime=*/true};
  std::shared_ptr<Window> window = Window::make();
  std::shared_ptr<ViewController> talk = std::make_shared<ViewController>();
  std::shared_ptr<NavigationController> talkNav = std::make_shared<NavigationController>(talk);
  std::shared_ptr<TabBarController> tabs = std::make_shared<TabBarController>();
  std::vector<std::string> pressed;
};

TEST_F(KeyCommands, EscapePopsAPushedScreenAndStopsAtTheRoot) {
  EXPECT_FALSE(pressEscape(*window));
  talkNav->pushViewController(std::make_shared<ViewController>(), false);
  EXPECT_TRUE(pressEscape(*window));
  settle();
  EXPECT_EQ(talkNav->viewControllers().size(), 1u);
  EXPECT_FALSE(pressEscape(*window));
}

// A picker over the tabs cancels with its Cancel item; the screens under it never hear a key,
// not even the pushed one whose back button it covers.
TEST_F(KeyCommands, APresentedScreenAnswersAndTheScreensItCoversDoNot) {
  talkNav->pushViewController(std::make_shared<ViewController>(), false);
  // A screen with no way out of its own: nothing under it answers for it.
  auto plain = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  tabs->presentViewController(plain, false);
  EXPECT_FALSE(pressEscape(*window));
  EXPECT_EQ(talkNav->viewControllers().size(), 2u);
  plain->dismissViewController(false);

  auto pickerRoot = std::make_shared<ViewController>();
  BarButtonItem cancel = item("cancel");
  cancel.system = BarButtonItem::System::Cancel;
  pickerRoot->setLeftBarButtonItem(cancel);
  pickerRoot->setRightBarButtonItem(item("add"));
  tabs->presentViewController(std::make_shared<NavigationController>(pickerRoot), false);
  EXPECT_FALSE(pressReturn(*window));  // no default button: Return does nothing
  EXPECT_TRUE(pressEscape(*window));
  EXPECT_EQ(pressed, std::vector<std::string>{"cancel"});
  EXPECT_EQ(talkNav->viewControllers().size(), 2u);
}

// The wizard's pages: Return presses the emphasised item, Escape the page's own way back;
// disabled items are not pressed.
TEST_F(KeyCommands, ToolbarItemsAnswerReturnAndEscape) {
  auto page = std::make_shared<ViewController>();
  BarButtonItem back = item("back");
  back.escapeGoesBack = true;
  BarButtonItem next = item("next", /*done=*/true);
  next.enabled = false;
  page->setToolbarItems({back, item("plain"), next});
  auto wizard = std::make_shared<NavigationController>(page);
  wizard->setToolbarHidden(false);
  tabs->presentViewController(wizard, false);
  EXPECT_FALSE(pressReturn(*window));
  next.enabled = true;
  page->setToolbarItems({back, item("plain"), next});
  EXPECT_TRUE(pressReturn(*window));
  EXPECT_TRUE(pressEscape(*window));
  EXPECT_EQ(pressed, (std::vector<std::string>{"next", "back"}));
}

// A page shown over the others with only a Done item (a web page) closes with Escape.
TEST_F(KeyCommands, EscapeClosesAPageThatOnlyHasDone) {
  auto page = std::make_shared<ViewController>();
  BarButtonItem done = item("done");
  done.system = BarButtonItem::System::Done;
  page->setRightBarButtonItem(done);
  tabs->presentViewController(std::make_shared<NavigationController>(page), false);
  EXPECT_TRUE(pressEscape(*window));
  EXPECT_EQ(pressed, std::vector<std::string>{"done"});
}

// A page with no bar (the invitation page) leaves by the button marked as its way out, and
// only while it is in front and enabled; Return does not press it.
TEST_F(KeyCommands, EscapePressesTheWayOutOfAPageWithoutABar) {
  auto page = std::make_shared<ViewController>();
  auto cancel = std::make_shared<Button>();
  cancel->setFrame({20, 400, 200, 40});
  cancel->setEscapeGoesBack(true);
  cancel->addAction(ControlEvent::TouchUpInside, [this] { pressed.push_back("cancel"); });
  page->view()->addSubview(cancel);
  auto other = std::make_shared<Button>();  // an ordinary button is never pressed by a key
  other->setFrame({20, 300, 200, 40});
  other->addAction(ControlEvent::TouchUpInside, [this] { pressed.push_back("other"); });
  page->view()->addSubview(other);
  tabs->presentViewController(page, false);
  EXPECT_FALSE(pressReturn(*window));
  cancel->setEnabled(false);
  EXPECT_FALSE(pressEscape(*window));
  cancel->setEnabled(true);

  // Covered by a sheet, the page does not answer: the sheet does.
  auto sheetRoot = std::make_shared<ViewController>();
  BarButtonItem sheetCancel = item("sheet");
  sheetCancel.system = BarButtonItem::System::Cancel;
  sheetRoot->setLeftBarButtonItem(sheetCancel);
  auto sheet = std::make_shared<NavigationController>(sheetRoot);
  page->presentViewController(sheet, false);
  EXPECT_TRUE(pressEscape(*window));
  sheet->dismissViewController(false);
  settle();
  EXPECT_TRUE(pressEscape(*window));
  EXPECT_EQ(pressed, (std::vector<std::string>{"sheet", "cancel"}));
}

}  // namespace
}  // namespace qn::ui
