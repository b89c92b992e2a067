#pragma once
// What the application says of itself: its name and version.
#include <string_view>

namespace qn {

inline constexpr std::string_view kProductName = "Ombrel";
std::string_view bundleVersion();

}  // namespace qn
