/*
 * Shows one of several screens in a content view above a tab bar, keeping the selection as an
 * index into tabs_, or -1 when there are none. Replacing the tabs or choosing another index moves
 * views through swapTabs, which runs the base class's transition without animation. The bar is
 * then refilled from every tab's item.
 */
#include "platform/ui/TabBarController.h"

#include "platform/ThreadCheck.h"

namespace qn::ui {

TabBarController::TabBarController() {
  bar_->setIdentifier("tabBar");
  // A tap selects first and then reports the index, even when setSelectedIndex ignored it as out
  // of range or already chosen.
  bar_->setOnSelect([this](int index) {
    setSelectedIndex(index);
    if (onSelect_) onSelect_(index);
  });
}

TabBarController::~TabBarController() {
  for (auto& vc : tabs_) disown(*vc);
}

void TabBarController::loadView() {
  auto v = std::make_shared<LayoutView>();
  v->setFrame({0, 0, 320, 480});
  v->setBackgroundColor(Color::white());
  v->addSubview(content_);
  v->addSubview(bar_);
  if (auto* vc = selectedViewController()) content_->addSubview(vc->view());
  v->setLayout([this](LayoutView& self) { layout(self); });
  refreshBar();
  setLoadedView(std::move(v));
}

void TabBarController::layout(LayoutView& v) {
  const Rect b = v.bounds();
  bar_->setFrame({0, b.height - kBarHeight, b.width, kBarHeight});
  content_->setFrame({0, 0, b.width, std::max(0.0, b.height - kBarHeight)});
  for (auto& child : content_->subviews()) child->setFrame(content_->bounds());
}

ViewController* TabBarController::selectedViewController() const {
  // -1 and any index past the end give none.
  if (selected_ < 0 || selected_ >= static_cast<int>(tabs_.size())) return nullptr;
  return tabs_[static_cast<std::size_t>(selected_)].get();
}

std::vector<ViewController*> TabBarController::visibleChildren() const {
  if (auto* vc = selectedViewController()) return {vc};
  return {};
}

void TabBarController::childItemsChanged(ViewController& child) {
  // Every tab's item appears in the bar, so a change in any child refreshes it, not only in the
  // selected one.
  refreshBar();
  ViewController::childItemsChanged(child);
}

void TabBarController::refreshBar() {
  std::vector<TabBarItem> items;
  for (auto& vc : tabs_) items.push_back(vc->tabBarItem());
  bar_->setItems(std::move(items));
  bar_->setSelectedIndex(selected_);
}

void TabBarController::swapTabs(ViewController* from, ViewController* to) {
  transition(from, to, false, [&] {
    // Nothing moves before the view loads; loadView adds the selected screen then.
    if (!isViewLoaded()) return;
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    if (to) {
      to->view()->setFrame(content_->bounds());
      content_->addSubview(to->view());
    }
  });
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs) {
  QN_CHECK_MAIN_THREAD();
  auto* from = selectedViewController();
  auto keep = tabs_;  // the old tabs live until their disappearance calls are done
  for (auto& vc : tabs_) disown(*vc);
  tabs_.clear();
  for (auto& vc : vcs)
    if (vc) {
      adopt(*vc);
      tabs_.push_back(std::move(vc));
    }
  // A new set of tabs always starts at the first one.
  selected_ = tabs_.empty() ? -1 : 0;
  auto* to = selectedViewController();
  if (from != to) swapTabs(from, to);
  refreshBar();
}

void TabBarController::setSelectedIndex(int index) {
  QN_CHECK_MAIN_THREAD();
  // Out-of-range and repeated indices are ignored, with no bar refresh.
  if (index < 0 || index >= static_cast<int>(tabs_.size()) || index == selected_) return;
  auto* from = selectedViewController();
  selected_ = index;
  auto* to = selectedViewController();
  swapTabs(from, to);
  refreshBar();
}

}  // namespace qn::ui
