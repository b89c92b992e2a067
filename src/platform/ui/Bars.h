#pragma once
// The bars of the containers: the navigation bar (title, prompt, back, left and right
// buttons), the toolbar and the tab bar with badges. Taps come back through user...().
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qn::ui {

struct BarButtonItem {
  enum class System { None, Add, Cancel, Done, Edit, Save, Refresh, Action, Trash, FlexibleSpace };
  System system = System::None;
  std::string title, image;
  bool enabled = true;
  bool doneStyle = false;     // the emphasised look
  bool showsSpinner = false;  // a busy indicator in place of the button
  std::function<void()> action;
  std::optional<Color> tint;  // the colour of an active toggle; none: the bar's own
  std::string accessibilityLabel, accessibilityHint;
  std::uint32_t accessibilityTraits = 0;
  std::string identifier;       // for finding the item in tests and in the widget tree
  bool escapeGoesBack = false;  // the screen's own way back, which the Escape key presses
  bool hidden = false;          // not offered here: a toolbar leaves it out

  // The word the system items show (plain items show their title).
  std::string displayTitle() const;
};

struct NavigationItem {
  std::string title, prompt, backTitle;
  std::optional<BarButtonItem> left, right;
  bool hidesBackButton = false;
};

struct TabBarItem {
  std::string title, image;
  std::optional<std::string> badge;  // none: no badge
  bool enabled = true;               // a disabled item is dimmed and cannot be picked
};

// The colour a navigation bar or toolbar is drawn in; none: the platform's own.
class TintedBar : public View {
 public:
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c) {
    tint_ = c;
    changed();
  }

 private:
  std::optional<Color> tint_;
};

class NavigationBar : public TintedBar {
 public:
  Kind kind() const override { return Kind::NavigationBar; }
  const NavigationItem& item() const { return item_; }
  // The back button's title; none when the top screen is the root.
  const std::optional<std::string>& backTitle() const { return back_; }
  void show(NavigationItem item, std::optional<std::string> back);
  void setOnBack(std::function<void()> f) { onBack_ = std::move(f); }

  void userTappedLeft();
  void userTappedRight();
  void userTappedBack();

 private:
  NavigationItem item_;
  std::optional<std::string> back_;
  std::function<void()> onBack_;
};

class Toolbar : public TintedBar {
 public:
  Kind kind() const override { return Kind::Toolbar; }
  const std::vector<BarButtonItem>& items() const { return items_; }
  void setItems(std::vector<BarButtonItem> items);
  void userTapped(std::size_t index);

 private:
  std::vector<BarButtonItem> items_;
};

class TabBar : public View {
 public:
  Kind kind() const override { return Kind::TabBar; }
  const std::vector<TabBarItem>& items() const { return items_; }
  void setItems(std::vector<TabBarItem> items);
  int selectedIndex() const { return selected_; }
  void setSelectedIndex(int index);
  void setOnSelect(std::function<void(int)> f) { onSelect_ = std::move(f); }
  void userSelected(int index);
  // The colour of the selected item's icon and title; none: the bar's own.
  const std::optional<Color>& selectedTint() const { return tint_; }
  void setSelectedTint(std::optional<Color> tint);

 private:
  std::vector<TabBarItem> items_;
  int selected_ = -1;
  std::optional<Color> tint_;
  std::function<void(int)> onSelect_;
};

}  // namespace qn::ui
