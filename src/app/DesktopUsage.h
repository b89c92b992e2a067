#pragma once
// ombrel --help: answered before anything graphical starts, so it works without a display.
#include <string>
#include <vector>

namespace qn {

bool askedForHelp(const std::vector<std::string>& args);
void printDesktopUsage();

}  // namespace qn
