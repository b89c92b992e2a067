#pragma once
// The desktop shell's stand-in for a main area whose screen is not wired in yet: a title and
// a line saying so, so the window, tabs and renderer can be used and checked on their own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

namespace qn {

class ShellScreen : public ui::ViewController {
 public:
  explicit ShellScreen(std::string area);
  void loadView() override;
  // A button above the note that pushes a screen this build has for the area.
  using ScreenMaker = std::function<std::shared_ptr<ui::ViewController>()>;
  void addLink(std::string title, ScreenMaker make);

 private:
  std::string area_;
  std::vector<std::pair<std::string, ScreenMaker>> links_;
};

}  // namespace qn
