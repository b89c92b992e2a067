/*
 * Folds text for searching and orders names for display, both through ICU. foldForSearch
 * decomposes the text, drops combining marks and folds case, and qn_fold runs the same fold inside
 * SQLite once registerFoldFunction has been called on a connection. collatesBefore keeps one
 * collator per thread and falls back to byte order whenever ICU fails.
 */
#include "platform/store/TextFold.h"

#include <sqlite3.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace qn::store {

std::string foldForSearch(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  auto source = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // If the NFD instance or the normalization fails, the undecomposed text is used, so accented
  // letters then keep their marks.
  icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
  if (U_FAILURE(status)) decomposed = source;
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // After NFD an accent is a separate non-spacing mark, so dropping marks turns "É" (E plus a
    // combining acute) into "E". Case folding then gives "e".
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    i += U16_LENGTH(c);
  }
  bare.foldCase();
  std::string out;
  bare.toUTF8String(out);
  return out;
}

bool collatesBefore(std::string_view a, std::string_view b) {
  // A collator is not safe to share between threads: one per thread, for the default locale.
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale maps to en_US_POSIX, whose order is byte order: no language asked for, so
    // the common order of all languages serves.
    icu::Locale locale = icu::Locale::getDefault();
    // A POSIX variant would order by bytes, so the root locale's general order is used instead.
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    // A null collator, kept for the whole thread, makes every later call compare bytes.
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  if (!collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  const auto order =
      collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                            icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

namespace {
void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // A NULL argument or a wrong argument count gives NULL, so a Contains test never matches a nil
  // column.
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  std::string folded = foldForSearch(std::string_view(text ? text : "", text ? size : 0));
  sqlite3_result_text(ctx, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}
}  // namespace

// Marked deterministic because the same text always folds to the same result.
void registerFoldFunction(::sqlite3* db) {
  sqlite3_create_function_v2(db, "qn_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                             foldFunction, nullptr, nullptr, nullptr);
}

}  // namespace qn::store
