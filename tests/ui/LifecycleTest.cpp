// The lifecycle calls of screens under the containers, the window and modal presentation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn::ui {
namespace {

using Log = std::vector<std::string>;

// Each lifecycle call is recorded as "name.event" in a log shared by all screens, so tests can
// compare the exact order of calls across screens.
class Screen : public ViewController {
 public:
  Screen(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void viewDidLoad() override { log_.push_back(name_ + ".load"); }
  void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }

 private:
  std::string name_;
  // This is a reference to the fixture's log, which must outlive every Screen made through
  // screen().
  Log& log_;
};

class Lifecycle : public ::testing::Test {
 protected:
  test::TestEnvironment env{/*virtualTime=*/true};
  Log log;
  std::shared_ptr<Screen> screen(const std::string& name) {
    return std::make_shared<Screen>(name, log);
  }
  // Returns the log and clears it, so each expectation sees only the calls made since the previous
  // take.
  Log take() { return std::exchange(log, {}); }
};

TEST_F(Lifecycle, WindowShowsItsRootOnceVisible) {
  auto window = Window::make();
  auto a = screen("a");
  window->setRootViewController(a);
  // Setting the root loads its view at once, but the appearance calls wait until the window
  // becomes visible.
  EXPECT_EQ(take(), (Log{"a.load"}));
  window->makeKeyAndVisible();
  EXPECT_EQ(take(), (Log{"a.willAppear", "a.didAppear"}));
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(a->view()->isDescendantOf(*window));
}

TEST_F(Lifecycle, PushAndPopFollowThePlatformOrder) {
  auto window = Window::make();
  auto a = screen("a"), b = screen("b");
  auto nav = std::make_shared<NavigationController>(a);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  take();

  nav->pushViewController(b, false);
  // An unanimated push runs synchronously: the new screen loads, then both will-calls, then both
  // did-calls, with the outgoing screen first in each pair.
  EXPECT_EQ(take(),
            (Log{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
  // The back title is "Back" because screen a has no title; the next test gives it "Friends", and
  // that title appears instead.
  EXPECT_EQ(nav->navigationBar().backTitle(), std::optional<std::string>("Back"));

  // Animated: the did-calls wait for the transition.
  nav->popViewController(true);
  EXPECT_EQ(take(), (Log{"b.willDisappear", "a.willAppear"}));
  // Advancing virtual time by the transition length completes the animation and delivers the
  // did-calls.
  env.loop().advance(Duration(ViewController::kTransitionMs));
  EXPECT_EQ(take(), (Log{"b.didDisappear", "a.didAppear"}));
  EXPECT_EQ(b->parentViewController(), nullptr);
  EXPECT_FALSE(b->view()->superview());
}

TEST_F(Lifecycle, BackButtonAndBarButtonsReachTheTopScreen) {
  auto a = screen("a"), b = screen("b");
  a->setTitle("Friends");
  auto nav = std::make_shared<NavigationController>(a);
  // Loads the navigation view without any window; the bar buttons still work.
  nav->view();
  int added = 0;
  b->setRightBarButtonItem(
      BarButtonItem{BarButtonItem::System::Add, "", "", true, false, false, [&] { ++added; }});
  nav->pushViewController(b, false);
  EXPECT_EQ(nav->navigationBar().backTitle(), std::optional<std::string>("Friends"));
  nav->navigationBar().userTappedRight();
  EXPECT_EQ(added, 1);
  nav->navigationBar().userTappedBack();
  EXPECT_EQ(nav->topViewController(), a.get());
  // Back at the root, the bar has no back title.
  EXPECT_FALSE(nav->navigationBar().backTitle());
}

TEST_F(Lifecycle, TabSwitchesAndBadges) {
  auto window = Window::make();
  auto a = screen("a"), b = screen("b");
  auto tabs = std::make_shared<TabBarController>();
  tabs->setViewControllers({a, b});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  // Only the selected tab loads; b loads the first time it is selected.
  EXPECT_EQ(take(), (Log{"a.load", "a.willAppear", "a.didAppear"}));

  tabs->tabBar().userSelected(1);
  EXPECT_EQ(take(),
            (Log{"b.load", "a.willDisappear", "b.willAppear", "a.didDisappear", "b.didAppear"}));
  EXPECT_EQ(tabs->tabBar().selectedIndex(), 1);

  b->setBadgeValue("3");
  EXPECT_EQ(tabs->tabBar().items()[1].badge, std::optional<std::string>("3"));
  b->setBadgeValue(std::nullopt);
  EXPECT_FALSE(tabs->tabBar().items()[1].badge);
  // An out-of-range index leaves the selection unchanged.
  tabs->tabBar().userSelected(7);  // no such tab
  EXPECT_EQ(tabs->selectedIndex(), 1);
}

TEST_F(Lifecycle, ModalCoversTheWholeScreenAndComesBack) {
  auto window = Window::make();
  auto a = screen("a"), inner = screen("inner"), modal = screen("modal");
  auto tabs = std::make_shared<TabBarController>();
  auto nav = std::make_shared<NavigationController>(a);
  tabs->setViewControllers({nav});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  take();

  // Presented from a screen deep inside: the whole tab bar screen disappears.
  a->presentViewController(modal, false);
  EXPECT_EQ(take(), (Log{"modal.load", "a.willDisappear", "modal.willAppear", "a.didDisappear",
                         "modal.didAppear"}));
  // The presenting controller is the tab bar controller, not a, and the modal view is the window's
  // topmost subview.
  EXPECT_EQ(modal->presentingViewController(), tabs.get());
  EXPECT_EQ(window->subviews().back(), modal->view());

  bool done = false;
  modal->dismissViewController(true, [&] { done = true; });
  // The dismissal is animated, so the completion and the did-calls wait for the transition.
  EXPECT_EQ(take(), (Log{"modal.willDisappear", "a.willAppear"}));
  EXPECT_FALSE(done);
  env.loop().advance(Duration(ViewController::kTransitionMs));
  EXPECT_EQ(take(), (Log{"modal.didDisappear", "a.didAppear"}));
  EXPECT_TRUE(done);
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_FALSE(modal->view()->superview());
}

// The first-run wizard is presented during the launch, before the window shows: its pages
// come into view with the window (the name page focuses its field as it appears).
TEST_F(Lifecycle, AScreenPresentedBeforeTheWindowShowsAppearsWithIt) {
  auto window = Window::make();
  auto a = screen("a"), page = screen("page");
  window->setRootViewController(a);
  a->presentViewController(std::make_shared<NavigationController>(page), false);
  take();
  window->makeKeyAndVisible();
  // Nothing appears until the window shows; then the presenter appears first, followed by the
  // presented page.
  EXPECT_EQ(take(), (Log{"a.willAppear", "a.didAppear", "page.willAppear", "page.didAppear"}));
  EXPECT_TRUE(page->isVisible());
}

TEST_F(Lifecycle, ScreensOffTheWindowGetNoAppearanceCalls) {
  auto a = screen("a"), b = screen("b");
  auto nav = std::make_shared<NavigationController>(a);
  nav->pushViewController(b, false);
  nav->popViewController(false);
  // Without a window, not even a load is logged.
  EXPECT_TRUE(take().empty());
}

}  // namespace
}  // namespace qn::ui
