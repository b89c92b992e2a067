/*
 * Looks up user-facing text. Each table is loaded once from the resource folder for the language
 * the environment names, and kept in a cache under a mutex; a key the table lacks falls back to
 * the English default. resetLocalization empties the cache, so the next lookup loads the table
 * again.
 */
#include "platform/Localization.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/Config.h"

namespace qn {

namespace {
std::mutex tablesMutex;
std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables;

// "de_DE.UTF-8" -> "de"; C/POSIX and unset -> "en".
std::string currentLanguage() {
  // The first of these that is set and non-empty decides, even when it names C or POSIX.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string lang(v);
    lang = lang.substr(0, lang.find_first_of("_.@"));
    if (lang == "C" || lang == "POSIX" || lang.empty()) return "en";
    return lang;
  }
  return "en";
}

// Must be called with tablesMutex held, because it reads and fills the shared cache.
const std::map<std::string, std::string, std::less<>>& tableFor(std::string_view table) {
  auto it = tables.find(table);
  if (it != tables.end()) return it->second;
  std::map<std::string, std::string, std::less<>> entries;
  auto path = Config::shared().resourceDir() / "l10n" /
              (std::string(table) + "." + currentLanguage() + ".json");
  std::ifstream in(path);
  if (in) {
    // A missing, unparsable or non-object file gives an empty table, and non-string values are
    // skipped. The result is cached either way, so a bad file is not read again until a reset.
    auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (json.is_object())
      for (auto& [k, v] : json.items())
        if (v.is_string()) entries[k] = v.get<std::string>();
  }
  return tables.emplace(std::string(table), std::move(entries)).first->second;
}
}  // namespace

std::string localized(std::string_view key, std::string_view englishDefault,
                      std::string_view table) {
  std::lock_guard lock(tablesMutex);
  const auto& entries = tableFor(table);
  auto it = entries.find(key);
  return it != entries.end() ? it->second : std::string(englishDefault);
}

void resetLocalization() {
  std::lock_guard lock(tablesMutex);
  tables.clear();
}

}  // namespace qn
