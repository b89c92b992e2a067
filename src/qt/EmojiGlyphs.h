#pragma once
// Names and texts may hold the carrier's private-use emoji codes (U+E001 to U+E537); no font
// draws those. On screen each becomes the standard emoji it stands for, drawn by the
// system's Unicode emoji font; the text itself is never changed (it is stored and sent as
// it was typed).
#include <QFont>
#include <QString>
#include <string_view>

namespace qn::qt {

// UTF-8 text as Qt should draw and measure it.
QString displayText(std::string_view utf8);
// The way back for a text field that shows displayText(before) and was edited to `shown`:
// each standard emoji that stands for a carrier code becomes that code again (the one
// `before` held, where several share a picture), so an edit elsewhere in a name keeps its
// emoji as they were stored.
std::string storedText(const QString& shown, std::string_view before);

// The general fonts have black-and-white pictures for some emoji; carrier emoji are drawn
// from the colour emoji font instead.
bool hasCarrierEmoji(std::string_view utf8);
bool onlyCarrierEmoji(std::string_view utf8);
QFont emojiFont(const QFont& base);
// A title made of pictures only (standard or carrier emoji), such as a category icon: drawn
// whole from the colour emoji font, not glyph by glyph from whichever font has one.
bool onlyEmoji(std::string_view utf8);
// For a label: the text as escaped rich text with each carrier emoji in the emoji font.
QString displayHtml(std::string_view utf8);
// The width of one line of the text in `base`, its carrier emoji in the emoji font.
double displayWidth(std::string_view utf8, const QFont& base);

}  // namespace qn::qt
