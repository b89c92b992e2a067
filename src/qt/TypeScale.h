#pragma once
// The app's type sizes, in phone points (times the window's scale): every widget the renderer
// draws itself (dialogs, menus, segments, page text) uses these, never the toolkit's default.
#include <QFont>
#include <algorithm>
#include <cmath>

namespace qn::qt::type {

inline constexpr double kTitle = 17;    // bar titles, a dialog's title, list titles
inline constexpr double kBody = 15;     // a dialog's message and buttons, menus, page text
inline constexpr double kControl = 13;  // segmented controls, details under a list title

inline QFont font(double points, double scale, bool bold = false) {
  QFont f;
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(points * scale))));
  f.setBold(bold);
  return f;
}

}  // namespace qn::qt::type
