#pragma once
// What the searchable lists share: the search field in a strip over the list, alike in every
// list, and the line shown under a search that found nothing.
#include <memory>

#include "platform/ui/Geometry.h"
#include "platform/ui/TextField.h"

namespace qn {

inline constexpr double kSearchStripHeight = 44;

// The field, with its placeholder; the caller sets its action.
std::shared_ptr<ui::TextField> makeSearchField();
// Its frame in a strip `width` wide whose top is at `top`.
ui::Rect searchFieldFrame(double width, double top);
// "No results", as wide as the table: its footer while a search finds no one.
std::shared_ptr<ui::View> makeNoMatchesView(double tableWidth);

}  // namespace qn
