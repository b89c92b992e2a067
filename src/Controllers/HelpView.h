#pragma once
// The help shown under an empty list: italic text on a pale blue card, centred in a strip as
// wide as the table.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qn {

std::shared_ptr<ui::View> makeHelpView(const std::string& text, double tableWidth);

}  // namespace qn
