/*
 * Implements the bar views: system button titles, the navigation bar's item and back button, the
 * toolbar's items and the tab bar's selection. Setters store the new state and call changed().
 * Taps arrive on the main thread through the user...() methods, which check enabled state and
 * range before running the stored callbacks.
 */
#include "platform/ui/Bars.h"

#include "platform/Localization.h"
#include "platform/ThreadCheck.h"

namespace qn::ui {

// Each system item shows a fixed symbol or a localized word and ignores title. Only System::None
// shows the item's own title.
std::string BarButtonItem::displayTitle() const {
  switch (system) {
    case System::Add:
      return "+";
    case System::Cancel:
      return localized("Cancel", "Cancel", "Localizable");
    case System::Done:
      return localized("Done", "Done", "Localizable");
    case System::Edit:
      return localized("Edit", "Edit", "Localizable");
    case System::Save:
      return localized("Save", "Save", "Localizable");
    case System::Refresh:
      return "\u21bb";
    case System::Action:
      return "\u2191";
    case System::Trash:
      return localized("Delete", "Delete", "Localizable");
    case System::FlexibleSpace:
      return "";
    case System::None:
      break;
  }
  return title;
}

void NavigationBar::show(NavigationItem item, std::optional<std::string> back) {
  item_ = std::move(item);
  // A hidden back button clears the back title, so userTappedBack does nothing.
  back_ = item_.hidesBackButton ? std::nullopt : std::move(back);
  changed();
}

namespace {
void fire(const std::optional<BarButtonItem>& item) {
  if (item && item->enabled && !item->showsSpinner && item->action) {
    // A copy is called because the action may replace the item, which would destroy the
    // std::function while it runs.
    auto action = item->action;  // the action may replace the item
    action();
  }
}
}  // namespace

void NavigationBar::userTappedLeft() {
  QN_CHECK_MAIN_THREAD();
  fire(item_.left);
}
void NavigationBar::userTappedRight() {
  QN_CHECK_MAIN_THREAD();
  fire(item_.right);
}

void NavigationBar::userTappedBack() {
  QN_CHECK_MAIN_THREAD();
  // A left button takes the back button's place, so a back tap only counts when there is no left
  // item.
  if (back_ && !item_.left && onBack_) onBack_();
}

void Toolbar::setItems(std::vector<BarButtonItem> items) {
  items_ = std::move(items);
  changed();
}

void Toolbar::userTapped(std::size_t index) {
  QN_CHECK_MAIN_THREAD();
  // An index out of range is ignored.
  if (index < items_.size()) fire(items_[index]);
}

void TabBar::setItems(std::vector<TabBarItem> items) {
  items_ = std::move(items);
  // A selection beyond the new item list becomes -1, meaning nothing is selected.
  if (selected_ >= static_cast<int>(items_.size())) selected_ = -1;
  changed();
}

void TabBar::setSelectedIndex(int index) {
  // Setting the same index again does not call changed().
  if (index == selected_) return;
  selected_ = index;
  changed();
}

void TabBar::setSelectedTint(std::optional<Color> tint) {
  tint_ = tint;
  changed();
}

void TabBar::userSelected(int index) {
  QN_CHECK_MAIN_THREAD();
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  if (!items_[static_cast<std::size_t>(index)].enabled) return;
  // The tap only reports the index; selected_ changes only if the handler calls setSelectedIndex.
  if (onSelect_) onSelect_(index);
}

}  // namespace qn::ui
