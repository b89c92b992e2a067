// Private-use emoji codes are drawn as the standard emoji they stand for; other text is left
// as it is.
#include <gtest/gtest.h>

#include "qt/EmojiGlyphs.h"

namespace qn::qt {
namespace {

TEST(EmojiGlyphsTest, PrivateUseCodesShowAsStandardEmoji) {
  const struct {
    const char* name;
    const char* text;
    const char32_t* shown;
  } cases[] = {
      {"smile after letters", "Bo\uE415", U"Bo\U0001F604"},
      {"sun", "\uE04A", U"\u2600"},
      {"flag: two code points", "\uE50B", U"\U0001F1EF\U0001F1F5"},
      {"plain text", "Anna \U0001F600", U"Anna \U0001F600"},
      {"outside the carrier's range", "\uE000\uE600", U"\uE000\uE600"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(displayText(c.text), QString::fromUcs4(c.shown)) << c.name;
}

}  // namespace
}  // namespace qn::qt
