/*
 * Lazy view loading, bar-item setters that tell the parent container, ancestor lookups, a
 * four-state appearance machine and modal presentation. beginAppearanceTransition sets Appearing
 * or Disappearing, calls the will-hook, then recurses into visibleChildren.
 * endAppearanceTransition completes whichever is pending and recurses the same way. transition()
 * brackets a swap closure with those calls for the outgoing and incoming controllers, posting the
 * did-calls kTransitionMs later when animated. presentViewController and dismissViewController
 * keep presented_ and presenting_ paired and run their view changes as such swaps.
 */
#include "platform/ui/ViewController.h"

#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace qn::ui {

ViewController::~ViewController() {
  // A presented controller can outlive this one through its own shared_ptr, so its back pointer is
  // cleared and never refers to a destroyed presenter.
  if (presented_) presented_->presenting_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
  QN_CHECK_MAIN_THREAD();
  // view_ stays set after the first call, so loadView and viewDidLoad run once; an override that
  // sets no view still gets an empty View, so the result is never null.
  if (!view_) {
    loadView();
    if (!view_) view_ = std::make_shared<View>();
    viewDidLoad();
  }
  return view_;
}

void ViewController::loadView() {
  auto v = std::make_shared<View>();
  v->setFrame({0, 0, 320, 460});
  v->setBackgroundColor(Color::white());
  setLoadedView(std::move(v));
}

void ViewController::itemsChanged() {
  QN_CHECK_MAIN_THREAD();
  // Containers redraw their bars from here; a controller with no parent just keeps the new values.
  if (parent_) parent_->childItemsChanged(*this);
}

void ViewController::setTitle(std::string title) {
  navItem_.title = std::move(title);
  // The tab title follows the navigation title only while empty: setTitle("A") then setTitle("B")
  // leaves the tab at "A".
  if (tabItem_.title.empty()) tabItem_.title = navItem_.title;
  itemsChanged();
}

void ViewController::setPrompt(std::string prompt) {
  navItem_.prompt = std::move(prompt);
  itemsChanged();
}

void ViewController::setLeftBarButtonItem(std::optional<BarButtonItem> item) {
  navItem_.left = std::move(item);
  itemsChanged();
}

void ViewController::setRightBarButtonItem(std::optional<BarButtonItem> item) {
  navItem_.right = std::move(item);
  itemsChanged();
}

void ViewController::setBackButtonTitle(std::string title) {
  navItem_.backTitle = std::move(title);
  itemsChanged();
}

void ViewController::setHidesBackButton(bool hides) {
  navItem_.hidesBackButton = hides;
  itemsChanged();
}

void ViewController::setToolbarItems(std::vector<BarButtonItem> items) {
  toolbarItems_ = std::move(items);
  itemsChanged();
}

void ViewController::setTabBarItem(TabBarItem item) {
  tabItem_ = std::move(item);
  itemsChanged();
}

void ViewController::setBadgeValue(std::optional<std::string> badge) {
  tabItem_.badge = std::move(badge);
  itemsChanged();
}

NavigationController* ViewController::navigationController() const {
  // Starts at the parent, so a NavigationController never finds itself; the nearest matching
  // ancestor wins.
  for (auto* p = parent_; p; p = p->parent_)
    if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
  return nullptr;
}

TabBarController* ViewController::tabBarController() const {
  for (auto* p = parent_; p; p = p->parent_)
    if (auto* tab = dynamic_cast<TabBarController*>(p)) return tab;
  return nullptr;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  QN_CHECK_MAIN_THREAD();
  // A repeated request in the same direction is ignored (Appearing or Appeared with true,
  // Disappearing or Disappeared with false); a reversal mid-transition goes through.
  if (appearing == isAppearingOrAppeared()) return;
  // Kept for endAppearanceTransition, which gets no flag of its own.
  animated_ = animated;
  if (appearing) {
    // Loads the view so viewWillAppear can rely on it.
    view();
    state_ = State::Appearing;
    viewWillAppear(animated);
  } else {
    state_ = State::Disappearing;
    viewWillDisappear(animated);
  }
  for (auto* child : visibleChildren()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  QN_CHECK_MAIN_THREAD();
  if (state_ == State::Appearing) {
    state_ = State::Appeared;
    viewDidAppear(animated_);
  } else if (state_ == State::Disappearing) {
    state_ = State::Disappeared;
    viewDidDisappear(animated_);
  } else {
    // With no transition begun, nothing is called and children are not touched.
    return;
  }
  for (auto* child : visibleChildren()) child->endAppearanceTransition();
}

void ViewController::transition(ViewController* from, ViewController* to, bool animated,
                                const std::function<void()>& swap, std::function<void()> done) {
  // Read before the swap; the deferred finish uses this value.
  const bool onScreen = isAppearingOrAppeared();
  // The platform loads the incoming screen before anyone hears it is about to change.
  if (to && onScreen) to->view();
  // Both stay alive until the did-calls, even if the caller drops them meanwhile.
  auto keepFrom = from ? from->shared_from_this() : nullptr;
  auto keepTo = to ? to->shared_from_this() : nullptr;
  if (onScreen) {
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) to->beginAppearanceTransition(true, animated);
  }
  // Runs synchronously between the will-calls and the did-calls, so callers can capture by
  // reference.
  swap();
  auto finish = [onScreen, keepFrom, keepTo, done = std::move(done)] {
    if (onScreen) {
      if (keepFrom) keepFrom->endAppearanceTransition();
      if (keepTo) keepTo->endAppearanceTransition();
    }
    if (done) done();
  };
  // Without a main run loop, animated transitions finish at once.
  if (animated && RunLoop::hasMain())
    RunLoop::main().postAfter(Duration(kTransitionMs), std::move(finish));
  else
    finish();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
  QN_CHECK_MAIN_THREAD();
  // Ignored when null or already presented by another controller.
  if (!vc || vc->presenting_) return;
  // The whole screen goes away under a full-screen presentation: present from the root,
  // or over whatever the root already presents.
  ViewController* root = this;
  while (root->parent_) root = root->parent_;
  while (root->presented_) root = root->presented_.get();
  // Loads the root's view if needed; window may be null.
  Window* window = root->view()->window();
  root->presented_ = vc;
  vc->presenting_ = root;
  // vc stays alive through root->presented_, so this reference holds during the swap.
  auto& modalView = vc->view();
  transition(
      root, vc.get(), animated,
      [&] {
        if (!window) return;
        modalView->setFrame(window->bounds());
        modalView->setFillsSuperview(true);
        window->addSubview(modalView);
      },
      std::move(completion));
  // A root that is not on screen gives no appearance calls; the window's screen is.
  if (!root->isAppearingOrAppeared() && window && window->isVisible()) {
    vc->beginAppearanceTransition(true, false);
    vc->endAppearanceTransition();
  }
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
  QN_CHECK_MAIN_THREAD();
  if (!presented_) {
    // Called on the presented controller itself: its presenter does the dismissal.
    if (presenting_) presenting_->dismissViewController(animated, std::move(completion));
    return;
  }
  auto vc = presented_;
  // Whatever the presented screen presents goes too.
  if (vc->presented_) vc->dismissViewController(false);
  auto* self = this;
  // Run on vc, so the calls happen only if vc is on screen; the local vc keeps it alive after
  // presented_ is reset in the swap.
  vc->transition(
      vc.get(), self, animated,
      [&] {
        if (vc->isViewLoaded()) vc->view()->removeFromSuperview();
        self->presented_.reset();
        vc->presenting_ = nullptr;
      },
      std::move(completion));
}

}  // namespace qn::ui
