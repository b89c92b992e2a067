#pragma once
// Points, sizes, rectangles and colours of the view layer. Units are points of the phone
// screen; the renderer scales them for the desktop.
#include <algorithm>

namespace qn::ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;

  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
  Point center() const { return {x + width / 2, y + height / 2}; }
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  bool contains(Point p) const { return p.x >= x && p.y >= y && p.x < maxX() && p.y < maxY(); }
  // Grows (positive) or shrinks (negative) on every side; never below zero size.
  Rect outset(double d) const {
    return {x - d, y - d, std::max(0.0, width + 2 * d), std::max(0.0, height + 2 * d)};
  }
  Rect inset(double d) const { return outset(-d); }
  Rect centeredOn(Point c) const { return {c.x - width / 2, c.y - height / 2, width, height}; }
};

// Red, green, blue and alpha, each 0 to 1.
struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Color&) const = default;

  static Color clear() { return {}; }
  static Color white(double level = 1, double alpha = 1) { return {level, level, level, alpha}; }
  static Color black(double alpha = 1) { return {0, 0, 0, alpha}; }
  static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  bool isClear() const { return a <= 0; }
};

}  // namespace qn::ui
