#include "platform/ui/KeyCommands.h"

#include <vector>

#include "platform/ThreadCheck.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Window.h"

namespace qn::ui {

namespace {

using System = BarButtonItem::System;

// The bars of the screen in front, frontmost last.
void collectBars(View& v, std::vector<View*>& out) {
  if (v.isHidden()) return;
  if ((v.kind() == View::Kind::NavigationBar || v.kind() == View::Kind::Toolbar) && v.isReachable())
    out.push_back(&v);
  for (auto& child : v.subviews()) collectBars(*child, out);
}

std::vector<View*> frontBars(Window& window) {
  std::vector<View*> bars;
  collectBars(window, bars);
  return {bars.rbegin(), bars.rend()};
}

bool usable(const BarButtonItem& item) {
  return item.enabled && !item.showsSpinner && item.action;
}

}  // namespace

bool pressEscape(Window& window) {
  QN_CHECK_MAIN_THREAD();
  for (View* v : frontBars(window)) {
    if (v->kind() == View::Kind::Toolbar) {
      auto& bar = static_cast<Toolbar&>(*v);
      for (std::size_t i = 0; i < bar.items().size(); ++i)
        if (bar.items()[i].escapeGoesBack && usable(bar.items()[i])) {
          bar.userTapped(i);
          return true;
        }
      continue;
    }
    auto& bar = static_cast<NavigationBar&>(*v);
    const auto& item = bar.item();
    if (item.left && item.left->system == System::Cancel && usable(*item.left)) {
      bar.userTappedLeft();
      return true;
    }
    if (!item.left && bar.backTitle()) {
      bar.userTappedBack();
      return true;
    }
    if (!item.left && item.right && item.right->system == System::Done && usable(*item.right)) {
      bar.userTappedRight();
      return true;
    }
  }
  return false;
}

bool pressReturn(Window& window) {
  QN_CHECK_MAIN_THREAD();
  for (View* v : frontBars(window)) {
    if (v->kind() == View::Kind::Toolbar) {
      auto& bar = static_cast<Toolbar&>(*v);
      for (std::size_t i = 0; i < bar.items().size(); ++i)
        if (bar.items()[i].doneStyle && usable(bar.items()[i])) {
          bar.userTapped(i);
          return true;
        }
      continue;
    }
    auto& bar = static_cast<NavigationBar&>(*v);
    if (const auto& right = bar.item().right; right && right->doneStyle && usable(*right)) {
      bar.userTappedRight();
      return true;
    }
  }
  return false;
}

}  // namespace qn::ui
