#pragma once
// Text shown to the user, looked up by key in a localisation table ("ombrel" unless named)
// with the English text as the default. Tables are JSON objects in the resource folder:
// l10n/<table>.<language>.json.
#include <string>
#include <string_view>

namespace qn {

std::string localized(std::string_view key, std::string_view englishDefault,
                      std::string_view table = "ombrel");

// A text of the default table ("Localizable"), whose keys are the English texts themselves.
inline std::string defaultTable(std::string_view key) {
  return localized(key, key, "Localizable");
}

// Drops loaded tables (tests, and a change of locale).
void resetLocalization();

}  // namespace qn
