#pragma once
// Rows of a table as values: the data source answers one per row and the renderer draws it.
#include <compare>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Label.h"

namespace qn::ui {

struct IndexPath {
  int section = 0, row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class CellStyle { Default, Subtitle, Value1 };
enum class EditingStyle { None, Delete, Insert };
enum class RowAnimation { None, Fade, Right, Left, Top, Bottom };

struct TableCell {
  CellStyle style = CellStyle::Default;
  std::string text, detailText, imageName;
  Font font = Font::boldSystem(17);
  Color textColor = Color::black(), detailColor = Color::white(0.5);
  TextAlignment alignment = TextAlignment::Left;  // of the title
  Color background = Color::white();
  double alpha = 1;
  CellAccessory accessory = CellAccessory::None;
  bool selectable = true;
  std::string accessibilityLabel, accessibilityHint;
  std::uint32_t accessibilityTraits = 0;
  // A frame animation in place of the image: the frames' names and one cycle's length.
  std::vector<std::string> animationImages;
  int animationCycleMs = 0;
  // The image (or its animation) is a control of its own: a tap on it goes to the delegate's
  // imageTapped, not to the row; imageHint says what it does.
  bool imageIsControl = false;
  std::string imageHint;
};

}  // namespace qn::ui
