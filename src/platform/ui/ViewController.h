#pragma once
// A screen's controller: it builds its view on first use and hears the lifecycle calls in the
// platform's order (load once; will appear, did appear; will disappear, did disappear). The
// containers and the window drive appearance; a controller presents others modally over the
// whole window. Main thread only; always made with std::make_shared.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Bars.h"
#include "platform/ui/View.h"

namespace qn::ui {

class NavigationController;
class TabBarController;

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  ViewController() = default;
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // Loads the view on first use: loadView(), then viewDidLoad().
  const std::shared_ptr<View>& view();
  bool isViewLoaded() const { return view_ != nullptr; }

  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  // The desktop has no memory warnings; the app may send one to trim caches.
  virtual void didReceiveMemoryWarning() {}

  bool isVisible() const { return state_ == State::Appeared; }

  // What the bars show for this screen. Setting them updates the bars at once.
  const NavigationItem& navigationItem() const { return navItem_; }
  void setTitle(std::string title);
  const std::string& title() const { return navItem_.title; }
  void setPrompt(std::string prompt);
  void setLeftBarButtonItem(std::optional<BarButtonItem> item);
  void setRightBarButtonItem(std::optional<BarButtonItem> item);
  void setBackButtonTitle(std::string title);
  void setHidesBackButton(bool hides);
  const std::vector<BarButtonItem>& toolbarItems() const { return toolbarItems_; }
  void setToolbarItems(std::vector<BarButtonItem> items);
  const TabBarItem& tabBarItem() const { return tabItem_; }
  void setTabBarItem(TabBarItem item);
  void setBadgeValue(std::optional<std::string> badge);

  ViewController* parentViewController() const { return parent_; }
  NavigationController* navigationController() const;
  TabBarController* tabBarController() const;

  // Modal presentation over the window, with the whole screen below disappearing.
  void presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                             std::function<void()> completion = {});
  // On the presenting controller or the presented one: dismisses what is presented.
  void dismissViewController(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_; }

  // Driven by containers and the window; forwarded to the visible children.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // How long animated transitions take; their "did" calls come after it.
  static constexpr int kTransitionMs = 300;

 protected:
  virtual std::vector<ViewController*> visibleChildren() const { return {}; }
  // The bars changed: containers redraw them.
  virtual void childItemsChanged(ViewController& /*child*/) {}
  // For loadView: the view this controller shows.
  void setLoadedView(std::shared_ptr<View> v) { view_ = std::move(v); }
  void adopt(ViewController& child) { child.parent_ = this; }
  void disown(ViewController& child) {
    if (child.parent_ == this) child.parent_ = nullptr;
  }
  bool isAppearingOrAppeared() const {
    return state_ == State::Appeared || state_ == State::Appearing;
  }
  // Runs a swap between two screens with the lifecycle calls around it (only when this
  // controller is on screen); the did-calls follow after the transition time when animated.
  void transition(ViewController* from, ViewController* to, bool animated,
                  const std::function<void()>& swap, std::function<void()> done = {});

 private:
  enum class State { Disappeared, Appearing, Appeared, Disappearing };
  void itemsChanged();
  std::shared_ptr<View> view_;
  State state_ = State::Disappeared;
  bool animated_ = false;
  NavigationItem navItem_;
  TabBarItem tabItem_;
  std::vector<BarButtonItem> toolbarItems_;
  ViewController* parent_ = nullptr;      // not owned: the parent owns us
  ViewController* presenting_ = nullptr;  // not owned: it owns us through presented_
  std::shared_ptr<ViewController> presented_;
};

}  // namespace qn::ui
