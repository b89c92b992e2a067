#pragma once
// The desktop shell's stand-in for a main area whose screen is not wired in yet: a title and
// a line saying so, so the window, tabs and renderer can be used and checked on their own.
#include <string>

#include "platform/ui/ViewController.h"

namespace qn {

class ShellScreen : public ui::ViewController {
 public:
  explicit ShellScreen(std::string area);
  void loadView() override;

 private:
  std::string area_;
};

}  // namespace qn
