#pragma once
// Which command-line arguments of the desktop app are URLs to open: only absolute URLs with a
// scheme, so values of options (Qt's "-platform offscreen", "-style Fusion") never are.
#include <string_view>

namespace qn::qt {

bool isLaunchURL(std::string_view argument);

}  // namespace qn::qt
