#include "qt/EmojiGlyphs.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace qn::qt {

namespace {

struct Glyph {
  char16_t code;
  std::array<char32_t, 2> standard;  // one code point, or two (flags, keycaps)
};

constexpr Glyph kGlyphs[] = {
#include "qt/EmojiGlyphTable.inc"
};

const Glyph* glyphFor(char16_t code) {
  const auto* it = std::lower_bound(std::begin(kGlyphs), std::end(kGlyphs), code,
                                    [](const Glyph& g, char16_t c) { return g.code < c; });
  return it != std::end(kGlyphs) && it->code == code ? it : nullptr;
}

}  // namespace

QString displayText(std::string_view utf8) {
  QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  if (std::none_of(text.begin(), text.end(),
                   [](QChar c) { return c.unicode() >= 0xE001 && c.unicode() <= 0xE537; }))
    return text;
  QString shown;
  shown.reserve(text.size() * 2);
  for (QChar c : text) {
    const Glyph* glyph = glyphFor(c.unicode());
    if (!glyph) {
      shown.append(c);
      continue;
    }
    for (char32_t cp : glyph->standard)
      if (cp) shown.append(QString::fromUcs4(&cp, 1));
  }
  return shown;
}

}  // namespace qn::qt
