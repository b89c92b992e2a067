#pragma once
// ombrel --help: answered before anything graphical starts, so it works without a display.
#include <string>
#include <vector>

namespace qn {

bool askedForHelp(const std::vector<std::string>& args);
void printDesktopUsage();
// Whether there is a display for Qt to open (X11, Wayland, or a platform named outright).
bool hasGraphicalSession();

}  // namespace qn
