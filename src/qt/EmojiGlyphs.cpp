/*
 * Converts between stored text, where single UTF-16 code units listed in an included table stand
 * for emoji, and shown text, where each such unit becomes its standard one or two code points.
 * forEachRun splits text into plain stretches and table glyphs, in order. Display text, the emoji
 * tests, HTML and width all go through it, with emoji runs set in the emoji font family.
 * storedText turns shown text back into codes; when several codes show the same picture, it
 * prefers those already in the earlier stored text.
 */
#include "qt/EmojiGlyphs.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace qn::qt {

namespace {

struct Glyph {
  char16_t code;
  std::array<char32_t, 2> standard;  // one code point, or two (flags, keycaps)
};

// Must stay sorted by ascending code, since glyphFor finds entries by binary search.
constexpr Glyph kGlyphs[] = {
#include "qt/EmojiGlyphTable.inc"
};

const Glyph* glyphFor(char16_t code) {
  const auto* it = std::lower_bound(std::begin(kGlyphs), std::end(kGlyphs), code,
                                    [](const Glyph& g, char16_t c) { return g.code < c; });
  // Null for any unit not in the table.
  return it != std::end(kGlyphs) && it->code == code ? it : nullptr;
}

const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

QString standardFor(const Glyph& glyph) {
  QString s;
  for (char32_t cp : glyph.standard)
    if (cp) s.append(QString::fromUcs4(&cp, 1));
  return s;
}

// Calls `run` for each stretch of plain text and each carrier emoji, in order, as shown.
void forEachRun(std::string_view utf8, const std::function<void(const QString&, bool)>& run) {
  QString plain;
  // Steps through UTF-16 code units, and units not in the table pass through unchanged.
  for (QChar c : QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))) {
    const Glyph* glyph = glyphFor(c.unicode());
    if (!glyph) {
      plain.append(c);
      continue;
    }
    // std::exchange hands over the plain text gathered so far and empties it, keeping the runs in
    // order.
    if (!plain.isEmpty()) run(std::exchange(plain, {}), false);
    run(standardFor(*glyph), true);
  }
  if (!plain.isEmpty()) run(plain, false);
}

}  // namespace

QString displayText(std::string_view utf8) {
  QString shown;
  forEachRun(utf8, [&](const QString& run, bool) { shown.append(run); });
  return shown;
}

std::string storedText(const QString& shown, std::string_view before) {
  // Carrier codes by the picture they show: those of `before` first, then the table's.
  std::map<QString, char16_t> codes;
  for (QChar c : QString::fromUtf8(before.data(), static_cast<qsizetype>(before.size())))
    if (const Glyph* glyph = glyphFor(c.unicode())) codes.emplace(standardFor(*glyph), glyph->code);
  for (const Glyph& glyph : kGlyphs) codes.emplace(standardFor(glyph), glyph.code);
  const std::u32string text = shown.toStdU32String();
  QString out;
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    // For a pair whose first code point is also a key on its own, the pair matches and i moves on
    // by 2.
    for (std::size_t length : {2, 1}) {  // a flag or keycap before its first code point
      if (i + length > text.size()) continue;
      const auto at =
          codes.find(QString::fromUcs4(text.data() + i, static_cast<qsizetype>(length)));
      if (at == codes.end()) continue;
      out.append(QChar(at->second));
      i += length;
      matched = true;
      break;
    }
    // A code point with no code is copied as it is.
    if (!matched) out.append(QString::fromUcs4(&text[i++], 1));
  }
  return out.toStdString();
}

bool hasCarrierEmoji(std::string_view utf8) {
  bool found = false;
  forEachRun(utf8, [&](const QString&, bool emoji) { found = found || emoji; });
  return found;
}

bool onlyCarrierEmoji(std::string_view utf8) {
  bool plain = false;
  forEachRun(utf8, [&](const QString&, bool emoji) { plain = plain || !emoji; });
  // Empty text does not count as only emoji.
  return !utf8.empty() && !plain;
}

bool onlyEmoji(std::string_view utf8) {
  const QString text = displayText(utf8);
  if (text.isEmpty()) return false;
  for (char32_t cp : text.toUcs4()) {
    // Each code point must be at or above U+1F000, or be U+200D or U+FE0F; anything else fails the
    // test.
    const bool joiner = cp == 0x200D || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF);
    if (cp < 0x1F000 && !joiner) return false;
  }
  return true;
}

QFont emojiFont(const QFont& base) {
  QFont f = base;
  // The emoji family comes first and the base family serves as fallback.
  f.setFamilies(QStringList{kEmojiFamily, base.family()});
  return f;
}

QString displayHtml(std::string_view utf8) {
  // white-space:pre keeps spaces and line breaks as written. Plain runs are HTML-escaped, while
  // emoji runs come from the table.
  QString html = QStringLiteral("<span style=\"white-space:pre\">");
  forEachRun(utf8, [&](const QString& run, bool emoji) {
    if (emoji)
      html += QStringLiteral("<span style=\"font-family:'%1'\">%2</span>").arg(kEmojiFamily, run);
    else
      html += run.toHtmlEscaped();
  });
  return html + QStringLiteral("</span>");
}

double displayWidth(std::string_view utf8, const QFont& base) {
  const QFontMetricsF plain(base), emoji(emojiFont(base));
  double width = 0;
  forEachRun(utf8, [&](const QString& run, bool isEmoji) {
    // Each run is measured in its own font and the widths are added up.
    width += (isEmoji ? emoji : plain).horizontalAdvance(run);
  });
  return width;
}

}  // namespace qn::qt
