#pragma once
// Names and texts may hold the carrier's private-use emoji codes (U+E001 to U+E537); no font
// draws those. On screen each becomes the standard emoji it stands for, drawn by the
// system's Unicode emoji font; the text itself is never changed (it is stored and sent as
// it was typed).
#include <QString>
#include <string_view>

namespace qn::qt {

// UTF-8 text as Qt should draw and measure it.
QString displayText(std::string_view utf8);

}  // namespace qn::qt
