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
  for (const auto& c : cases) EXPECT_EQ(displayText(c.text), QString::fromUcs4(c.shown)) << c.name;
}

TEST(EmojiGlyphsTest, ALabelsRichTextEscapesTheNameAndColoursOnlyTheEmoji) {
  const QString html = displayHtml("<b>Bo</b> &\uE415");
  EXPECT_FALSE(html.contains("<b>")) << html.toStdString();
  EXPECT_TRUE(html.contains("&lt;b&gt;Bo&lt;/b&gt; &amp;")) << html.toStdString();
  EXPECT_TRUE(html.contains("'Noto Color Emoji'\">" + QString::fromUcs4(U"\U0001F604")))
      << html.toStdString();
  EXPECT_TRUE(hasCarrierEmoji("Bo\uE415"));
  EXPECT_FALSE(hasCarrierEmoji("Bo \U0001F604"));
  EXPECT_TRUE(onlyCarrierEmoji("\uE415"));
  EXPECT_FALSE(onlyCarrierEmoji("Bo\uE415"));
}

// A text field shows the pictures; an edit gives back the codes the name held, and a picture
// that several codes share keeps the one the name had.
TEST(EmojiGlyphsTest, AnEditedFieldKeepsTheNamesCodes) {
  const std::string name = "Dan\uE415 Miller";
  QString shown = displayText(name);
  EXPECT_EQ(storedText(shown, name), name);
  shown.replace("Miller", "Mills");
  EXPECT_EQ(storedText(shown, name), "Dan\uE415 Mills");
  EXPECT_EQ(storedText(displayText("\uE50B!"), "\uE50B"), "\uE50B!") << "a flag, two code points";
  EXPECT_EQ(storedText("Plain words", ""), "Plain words");
}

}  // namespace
}  // namespace qn::qt
