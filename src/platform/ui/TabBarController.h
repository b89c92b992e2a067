/*
 * Holds the tab screens in tabs_, the index of the one on show in selected_ (it starts at -1,
 * meaning none), a TabBar to pick with and a content view that hosts the shown screen.
 * visibleChildren and childItemsChanged are the ViewController hooks it overrides.
 */
#pragma once
// Screens side by side, one shown at a time, picked from a tab bar with badges.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/ViewController.h"

namespace qn::ui {

class TabBarController : public ViewController {
 public:
  TabBarController();
  ~TabBarController() override;

  void loadView() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs);
  int selectedIndex() const { return selected_; }
  ViewController* selectedViewController() const;
  void setSelectedIndex(int index);
  // Told after the person picked a tab.
  void setOnSelect(std::function<void(int)> f) { onSelect_ = std::move(f); }

  TabBar& tabBar() { return *bar_; }

  static constexpr double kBarHeight = 49;

 protected:
  std::vector<ViewController*> visibleChildren() const override;
  void childItemsChanged(ViewController& child) override;

 private:
  void refreshBar();
  void swapTabs(ViewController* from, ViewController* to);
  void layout(LayoutView& v);
  std::vector<std::shared_ptr<ViewController>> tabs_;
  int selected_ = -1;
  // Both views are made along with the controller, so tabBar() has a bar to return even before
  // loadView has run.
  std::shared_ptr<TabBar> bar_ = std::make_shared<TabBar>();
  std::shared_ptr<View> content_ = std::make_shared<View>();
  std::function<void(int)> onSelect_;
};

}  // namespace qn::ui
