/*
 * Turns typed text into a sender name with ICU: each function decodes the UTF-8 into a UTF-16
 * string, works on it in code units or code points, and encodes the result back to UTF-8.
 * senderNameFrom trims before cutting, so leading spaces do not use up the limit, and trims again
 * after.
 */
#include "Classes/SenderName.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace qn {

std::string cutToUtf16Units(std::string_view text, std::size_t units) {
  auto u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  const auto limit = static_cast<int32_t>(units);
  if (u.length() > limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t end = 0;
    if (U_SUCCESS(status)) {
      characters->setText(u);
      // preceding(limit + 1) gives the last character boundary at or before limit: with a limit of
      // 30 and a two-unit emoji starting at unit 29, it returns 29, so the emoji goes whole.
      end = characters->preceding(limit + 1);
      if (end == icu::BreakIterator::DONE) end = 0;
    } else {
      // No break rules: never half a surrogate pair.
      end = u.getChar32Start(limit);
    }
    u.truncate(end);
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool isBlankText(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Steps by code point, so a surrogate pair is tested as one character; empty text counts as
  // blank.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (!u_isUWhiteSpace(u.char32At(i))) return false;
  return true;
}

std::string trimWhiteSpace(std::string_view text) {
  auto u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  int32_t start = 0, end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start && u_isUWhiteSpace(u.char32At(u.moveIndex32(end, -1))))
    end = u.moveIndex32(end, -1);
  std::string out;
  u.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

std::string senderNameFrom(std::string_view typed) {
  return trimWhiteSpace(cutToUtf16Units(trimWhiteSpace(typed)));
}

}  // namespace qn
