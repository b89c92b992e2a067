/*
 * Converts the name between UTF-8 and UTF-16 through ICU. It also maps a horizontal position over
 * the drawn name to a UTF-16 index by measuring prefixes with a width function that the caller
 * passes in.
 */
#include "Extras/EmojiName.h"

#include <cmath>
#include <cstdlib>

#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace qn {

std::u16string utf16(std::string_view utf8Text) {
  const auto s = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8Text.data(), static_cast<std::int32_t>(utf8Text.size())));
  return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
}

std::string utf8(std::u16string_view text) {
  std::string out;
  icu::UnicodeString(text.data(), static_cast<std::int32_t>(text.size())).toUTF8String(out);
  return out;
}

std::size_t insertionIndex(const std::u16string& name, double x,
                           const std::function<double(const std::u16string&)>& widthOf,
                           double* widthOut) {
  for (std::size_t n = 0; n <= name.size(); ++n) {
    // An index between a lead and a trail surrogate is skipped. For "a" followed by one pair
    // (units 0, 1 and 2), only the prefixes ending at 0, 1 and 3 are measured.
    if (n > 0 && n < name.size() && U16_IS_TRAIL(name[n]) && U16_IS_LEAD(name[n - 1])) continue;
    const double w = widthOf(name.substr(0, n));
    if (w > x || n == name.size()) {
      if (widthOut) *widthOut = std::trunc(w);
      return n;
    }
  }
  return name.size();
}

std::u16string deleteEmojiAt(const std::u16string& name, double x, double tolerance,
                             const std::function<double(const std::u16string&)>& widthOf) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!isPrivateEmoji(name[i])) continue;
    // Both the prefix width and x are truncated before they are compared. Each private-use unit is
    // removed on its own, as one unit.
    const double left = std::trunc(widthOf(name.substr(0, i)));
    if (std::abs(left - std::trunc(x)) < std::trunc(tolerance))
      return name.substr(0, i) + name.substr(i + 1);
  }
  return name;
}

}  // namespace qn
