#include "platform/ui/KeyCommands.h"

#include <vector>

#include "platform/ThreadCheck.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"

namespace qn::ui {

namespace {

using System = BarButtonItem::System;

bool isEscapeButton(View& v) {
  if (v.kind() != View::Kind::Button) return false;
  auto& button = static_cast<Button&>(v);
  return button.escapeGoesBack() && button.isEnabled();
}

// The bars of the screen in front, and the buttons that are a barless screen's way out,
// frontmost last.
void collectBars(View& v, std::vector<View*>& out) {
  if (v.isHidden()) return;
  const bool bar = v.kind() == View::Kind::NavigationBar || v.kind() == View::Kind::Toolbar;
  if ((bar || isEscapeButton(v)) && v.isReachable()) out.push_back(&v);
  for (auto& child : v.subviews()) collectBars(*child, out);
}

std::vector<View*> frontBars(Window& window) {
  std::vector<View*> bars;
  collectBars(window, bars);
  return {bars.rbegin(), bars.rend()};
}

bool usable(const BarButtonItem& item) {
  return item.enabled && !item.hidden && !item.showsSpinner && item.action;
}

// Taps the first usable item of the toolbar that `wanted` picks.
bool tapToolbarItem(Toolbar& bar, bool (*wanted)(const BarButtonItem&)) {
  for (std::size_t i = 0; i < bar.items().size(); ++i)
    if (wanted(bar.items()[i]) && usable(bar.items()[i])) {
      bar.userTapped(i);
      return true;
    }
  return false;
}

// Escape on a navigation bar: its Cancel, else its back button, else a lone Done.
bool escapeBar(NavigationBar& bar) {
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
  return false;
}

// Return on a navigation bar: its emphasised right item.
bool returnBar(NavigationBar& bar) {
  const auto& right = bar.item().right;
  if (!right || !right->doneStyle || !usable(*right)) return false;
  bar.userTappedRight();
  return true;
}

// The key goes to the frontmost bar that has a use for it.
bool pressKey(Window& window, bool (*wantedItem)(const BarButtonItem&),
              bool (*onBar)(NavigationBar&)) {
  QN_CHECK_MAIN_THREAD();
  for (View* v : frontBars(window)) {
    if (v->kind() == View::Kind::Button) {
      if (onBar != escapeBar) continue;
      static_cast<Button&>(*v).tap();
      return true;
    }
    const bool used = v->kind() == View::Kind::Toolbar
                          ? tapToolbarItem(static_cast<Toolbar&>(*v), wantedItem)
                          : onBar(static_cast<NavigationBar&>(*v));
    if (used) return true;
  }
  return false;
}

}  // namespace

bool pressEscape(Window& window) {
  return pressKey(
      window, [](const BarButtonItem& i) { return i.escapeGoesBack; }, escapeBar);
}

bool pressReturn(Window& window) {
  return pressKey(
      window, [](const BarButtonItem& i) { return i.doneStyle; }, returnBar);
}

}  // namespace qn::ui
