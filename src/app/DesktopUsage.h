#pragma once
// ombrel --help and ombrel's arguments: answered and checked before anything graphical starts
// or the profile is touched, so they work without a display.
#include <stdexcept>
#include <string>
#include <vector>

namespace qn {

// What the desktop app takes besides --profile and --set, which Config takes first.
struct DesktopArguments {
  std::string screenshot;         // --screenshot FILE
  bool minimized = false;         // --minimized: started again after counted errors
  std::vector<std::string> urls;  // links of the app's schemes
};

// A mistake on the command line; what() is one line with where the usage is.
class DesktopUsageMistake : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws DesktopUsageMistake on an unknown option, a missing or repeated value, or an
// argument that is not a link.
DesktopArguments parseDesktopArguments(const std::vector<std::string>& args);

void printDesktopUsage();
// Whether there is a display for Qt to open (X11, Wayland, or a platform named outright).
bool hasGraphicalSession();

}  // namespace qn
