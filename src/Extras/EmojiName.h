#pragma once
// The display name as the emoji editor handles it: UTF-16 code units, because the name's
// limit (30) counts them. Positions are only ever taken between code points, so a
// surrogate pair (an emoji typed on the settings screen) is never split.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace qn {

inline constexpr std::size_t kMaxNameUnits = 30;

std::u16string utf16(std::string_view utf8Text);
std::string utf8(std::u16string_view text);

// The carrier's private-use emoji range.
inline bool isPrivateEmoji(char16_t c) {
  return c >= 0xE000 && c <= 0xEFFF;
}

// The first position between code points whose prefix is wider than `x` (by `widthOf`),
// else the end. `widthOut` gets that prefix's width.
std::size_t insertionIndex(const std::u16string& name, double x,
                           const std::function<double(const std::u16string&)>& widthOf,
                           double* widthOut = nullptr);

// The name without the emoji whose left edge is nearest `x` within `tolerance` (scanning from
// the start, the first one that is strictly within); the name unchanged when none is.
std::u16string deleteEmojiAt(const std::u16string& name, double x, double tolerance,
                             const std::function<double(const std::u16string&)>& widthOf);

}  // namespace qn
