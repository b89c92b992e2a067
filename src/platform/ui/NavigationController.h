/*
 * Declares a controller that owns a stack of screens and shows only the last one, with both bars
 * framed by its own layout; the root stays at index 0 and cannot be popped.
 */
#pragma once
// A stack of screens under a navigation bar, with a toolbar that the top screen may fill.
#include <memory>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/ViewController.h"

namespace qn::ui {

class NavigationController : public ViewController {
 public:
  // Without a root the stack starts empty and no screen shows.
  explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
  ~NavigationController() override;

  void loadView() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
  }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated);
  void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
  // The popped screen, or none at the root.
  std::shared_ptr<ViewController> popViewController(bool animated);
  void popToRootViewController(bool animated);

  bool isToolbarHidden() const { return toolbarHidden_; }
  void setToolbarHidden(bool hidden, bool animated = false);
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  NavigationBar& navigationBar() { return *bar_; }
  Toolbar& toolbar() { return *toolbar_; }

  // The height of both bars; the content is inset by it for each bar that is shown.
  static constexpr double kBarHeight = 44;

 protected:
  std::vector<ViewController*> visibleChildren() const override;
  void childItemsChanged(ViewController& child) override;

 private:
  void replaceTop(ViewController* from, bool animated);
  void refreshBars();
  void layout(LayoutView& v);
  // Root first, shown screen last.
  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_ = std::make_shared<NavigationBar>();
  std::shared_ptr<Toolbar> toolbar_ = std::make_shared<Toolbar>();
  std::shared_ptr<View> content_ = std::make_shared<View>();
  // The toolbar starts hidden and the navigation bar shown.
  bool toolbarHidden_ = true, barHidden_ = false;
};

}  // namespace qn::ui
