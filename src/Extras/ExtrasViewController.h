#pragma once
// The list of extras. Picking one makes a fresh screen for it and pushes it on the list's
// navigation controller, titled as its row. Screens come from a fixed table of factories
// keyed by class name; an extra's identifier names its class: the part after the last "."
// plus "Controller" when the table has that, else plus "ViewController" (so "Emoji" opens
// EmojiViewController with the layout "EmojiView"). Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {

struct Extra {
  std::string identifier;  // e.g. "ombrel.extras.VoiceChanger"
  std::string title;
};

// Makes a screen with the layout it is given; may throw.
using ExtraScreenFactory = std::function<std::shared_ptr<ui::ViewController>(const std::string&)>;
using ExtraScreenTable = std::map<std::string, ExtraScreenFactory>;  // class name -> factory

class ExtrasViewController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate {
 public:
  explicit ExtrasViewController(ExtraScreenTable screens);

  // The six extras, in the order the list shows them.
  static const std::vector<Extra>& extras();

  struct ScreenName {
    std::string className, layout;
  };
  // The class and layout an identifier names, by the rule above.
  ScreenName screenNameForExtra(const std::string& identifier) const;
  // A new screen, or none (reported) when its factory fails or there is none.
  std::shared_ptr<ui::ViewController> newControllerForExtra(const std::string& identifier);
  void showWidgetFor(const Extra& extra, bool animated);

  void loadView() override;
  int numberOfRows(ui::TableView&, int section) override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

 private:
  ExtraScreenTable screens_;
  std::shared_ptr<ui::TableView> table_;
};

}  // namespace qn
