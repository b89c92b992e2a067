/*
 * Windows made through make() join a static list of weak pointers in creation order, and first()
 * returns the earliest still alive. setRootViewController replaces the root view at the bottom of
 * the window's subviews, wrapping the swap in appearance calls while visible. makeKeyAndVisible
 * shows the window once and brings the root and its chain of presented controllers on screen.
 */
#include "platform/ui/Window.h"

#include <algorithm>
#include <vector>

#include "platform/ThreadCheck.h"

namespace qn::ui {

namespace {
// Main thread only, in creation order.
std::vector<std::weak_ptr<Window>>& windows() {
  static std::vector<std::weak_ptr<Window>> list;
  return list;
}
}  // namespace

Window::Window(const Rect& frame) {
  setFrame(frame);
  setBackgroundColor(Color::black());
}

Window::~Window() {
  // The window being destroyed is already expired here, so it is pruned with any others.
  std::erase_if(windows(), [](const auto& w) { return w.expired(); });
}

std::shared_ptr<Window> Window::make(const Rect& frame) {
  auto w = std::make_shared<Window>(frame);
  // A Window built directly is never registered and first() cannot return it.
  windows().push_back(w);
  return w;
}

std::shared_ptr<Window> Window::first() {
  for (auto& w : windows())
    if (auto alive = w.lock()) return alive;
  return nullptr;
}

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  QN_CHECK_MAIN_THREAD();
  if (vc == root_) return;
  auto old = root_;
  // Order: old will-disappear, views swapped, new will-appear, then both did-calls.
  if (old && visible_) old->beginAppearanceTransition(false, false);
  if (old && old->isViewLoaded()) old->view()->removeFromSuperview();
  root_ = std::move(vc);
  if (root_) {
    auto& v = root_->view();
    v->setFrame(bounds());
    v->setFillsSuperview(true);
    // Index 0 keeps presented views, added later to the window, above the root.
    insertSubview(v, 0);
    if (visible_) root_->beginAppearanceTransition(true, false);
  }
  if (old && visible_) old->endAppearanceTransition();
  if (root_ && visible_) root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  QN_CHECK_MAIN_THREAD();
  // A second call sends no appearance calls.
  if (visible_) return;
  visible_ = true;
  changed();
  if (root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
  // Screens presented before the window showed (the first-run wizard) come into view with it.
  for (auto* vc = root_ ? root_->presentedViewController() : nullptr; vc;
       vc = vc->presentedViewController()) {
    vc->beginAppearanceTransition(true, false);
    vc->endAppearanceTransition();
  }
}

}  // namespace qn::ui
