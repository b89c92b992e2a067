#pragma once
// The name other users see, as the set-up wizard and the Profile screen take it: at most 30
// UTF-16 code units long, the phone's measure. The wizard also trims it.
#include <cstddef>
#include <string>
#include <string_view>

namespace qn {

inline constexpr std::size_t kSenderNameLimitUtf16 = 30;

// The longest start of `text` within `units` UTF-16 code units that ends between two
// user-perceived characters, so an emoji (with its modifiers) stays whole or goes whole and
// the result is always valid UTF-8 (invalid input bytes become U+FFFD).
std::string cutToUtf16Units(std::string_view text, std::size_t units = kSenderNameLimitUtf16);
// Whether nothing but white space is left.
bool isBlankText(std::string_view text);
// `text` without white space at either end.
std::string trimWhiteSpace(std::string_view text);
// The name as typed, trimmed, cut to the limit and trimmed again (a cut may end in a space).
std::string senderNameFrom(std::string_view typed);

}  // namespace qn
