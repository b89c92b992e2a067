/*
 * Keeps screens as a stack of shared pointers and shows the last one in a content view, between a
 * navigation bar above and a toolbar below. Each screen is adopted when it enters the stack and
 * disowned when it leaves. Push, pop and replacement all go through replaceTop, which runs the
 * base class's transition and moves views only once this controller's view is loaded. The bars are
 * refilled from the top screen's items after each swap and whenever that screen reports changed
 * items.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ThreadCheck.h"

namespace qn::ui {

// A null root leaves the stack empty; the bar's back action pops the top screen, animated.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
  if (root) {
    adopt(*root);
    stack_.push_back(std::move(root));
  }
  bar_->setIdentifier("navigationBar");
  toolbar_->setIdentifier("toolbar");
  toolbar_->setHidden(true);
  bar_->setOnBack([this] { popViewController(true); });
}

NavigationController::~NavigationController() {
  for (auto& vc : stack_) disown(*vc);
}

void NavigationController::loadView() {
  auto v = std::make_shared<LayoutView>();
  v->setFrame({0, 0, 320, 480});
  v->setBackgroundColor(Color::white());
  v->addSubview(content_);
  v->addSubview(bar_);
  v->addSubview(toolbar_);
  v->setLayout([this](LayoutView& self) { layout(self); });
  if (auto* top = topViewController()) content_->addSubview(top->view());
  refreshBars();
  layout(*v);
  // Assigned last: the base keeps what loadView leaves in place.
  setLoadedView(std::move(v));
}

void NavigationController::layout(LayoutView& v) {
  const Rect b = v.bounds();
  // Both bars keep their frames when hidden, and only the content's insets change: with a
  // 480-point height, the bar shown and the toolbar hidden, the content starts 44 down and is 436
  // tall.
  double top = barHidden_ ? 0 : kBarHeight;
  double bottom = toolbarHidden_ ? 0 : kBarHeight;
  bar_->setFrame({0, 0, b.width, kBarHeight});
  toolbar_->setFrame({0, b.height - kBarHeight, b.width, kBarHeight});
  content_->setFrame({0, top, b.width, std::max(0.0, b.height - top - bottom)});
  for (auto& child : content_->subviews()) child->setFrame(content_->bounds());
}

std::vector<ViewController*> NavigationController::visibleChildren() const {
  if (auto* top = topViewController()) return {top};
  return {};
}

void NavigationController::childItemsChanged(ViewController& child) {
  if (&child == topViewController()) refreshBars();
  ViewController::childItemsChanged(child);
}

void NavigationController::refreshBars() {
  auto* top = topViewController();
  std::optional<std::string> back;
  if (stack_.size() > 1) {
    const auto& below = stack_[stack_.size() - 2]->navigationItem();
    // The back button names the screen below, falling back to its title and then to "Back"; at the
    // root there is no back button.
    back = below.backTitle.empty() ? (below.title.empty() ? "Back" : below.title) : below.backTitle;
  }
  bar_->show(top ? top->navigationItem() : NavigationItem{}, back);
  toolbar_->setItems(top ? top->toolbarItems() : std::vector<BarButtonItem>{});
}

void NavigationController::replaceTop(ViewController* from, bool animated) {
  auto* to = topViewController();
  if (from == to) return;
  transition(from, to, animated, [&] {
    // Before the view loads nothing is moved, since loadView places the top screen itself.
    if (!isViewLoaded()) return;
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (to) {
      auto& v = to->view();
      v->setFrame(content_->bounds());
      content_->addSubview(v);
    }
    refreshBars();
  });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
  QN_CHECK_MAIN_THREAD();
  if (!vc || vc->parentViewController()) return;
  auto* from = topViewController();
  adopt(*vc);
  stack_.push_back(std::move(vc));
  replaceTop(from, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  QN_CHECK_MAIN_THREAD();
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  // Removed from the stack first so replaceTop sees the new top, and disowned only after the
  // transition; the returned pointer keeps it alive.
  stack_.pop_back();
  replaceTop(popped.get(), animated);
  disown(*popped);
  return popped;
}

void NavigationController::popToRootViewController(bool animated) {
  QN_CHECK_MAIN_THREAD();
  if (stack_.size() < 2) return;
  auto top = stack_.back();
  // Screens between the root and the top were not showing, so they are disowned with no
  // transition.
  for (std::size_t i = 1; i < stack_.size(); ++i) disown(*stack_[i]);
  adopt(*top);  // until its disappearance calls are done
  stack_.resize(1);
  replaceTop(top.get(), animated);
  disown(*top);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                              bool animated) {
  QN_CHECK_MAIN_THREAD();
  // The copy keeps the old screens alive through the transition, since from points into them; null
  // entries in vcs are skipped.
  auto old = stack_;
  auto* from = topViewController();
  for (auto& vc : stack_) disown(*vc);
  stack_.clear();
  for (auto& vc : vcs) {
    if (!vc) continue;
    adopt(*vc);
    stack_.push_back(std::move(vc));
  }
  replaceTop(from, animated);
}

void NavigationController::setToolbarHidden(bool hidden, bool /*animated*/) {
  toolbarHidden_ = hidden;
  toolbar_->setHidden(hidden);
  if (isViewLoaded()) view()->layoutSubviews();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool /*animated*/) {
  barHidden_ = hidden;
  bar_->setHidden(hidden);
  if (isViewLoaded()) view()->layoutSubviews();
}

}  // namespace qn::ui
