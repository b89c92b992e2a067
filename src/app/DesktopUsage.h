#pragma once
// ombrel --help: answered before anything graphical starts, so it works without a display.
#include <string>
#include <vector>

namespace qn {

void printDesktopUsage();
// Whether there is a display for Qt to open (X11, Wayland, or a platform named outright).
bool hasGraphicalSession();

}  // namespace qn
