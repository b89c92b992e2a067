#pragma once
// Search folding: case and diacritics removed ("Élodie" -> "elodie"), so that a search for
// "ELO" finds "élodie". The same fold runs in SQL (as qn_fold) and in memory.
#include <string>
#include <string_view>

struct sqlite3;

namespace qn::store {

std::string foldForSearch(std::string_view text);

// Whether `a` sorts before `b` in the user's locale (ICU collation: "adam" before "Bo", "Émile"
// beside "Emile"), for lists shown to people; byte order is for keys, not names.
bool collatesBefore(std::string_view a, std::string_view b);

// Registers qn_fold(text) on an open SQLite connection.
void registerFoldFunction(::sqlite3* db);

}  // namespace qn::store
