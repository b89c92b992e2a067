/*
 * Counts, for each message ID, the runs in which fetching it failed. The counts are kept in a
 * dictionary under kUnfetchableRunsKey in the user defaults, and the IDs already counted in this
 * run are kept in memory. failedAgain reads, bumps and writes back the count within one update,
 * and forget clears both records.
 */
#include "Controllers/UnfetchableMessages.h"

#include "Classes/UserDefaultsKeys.h"
#include "platform/UserDefaults.h"

namespace qn {

bool UnfetchableMessages::failedAgain(const std::string& messageID) {
  // A second failure in the same run is not counted and never gives up.
  if (!countedThisRun_.insert(messageID).second) return false;
  bool givenUp = false;
  UserDefaults::standard().update([&](Dictionary& values) {
    auto it = values.find(kUnfetchableRunsKey);
    Dictionary runs =
        it != values.end() && it->second.dictionary() ? *it->second.dictionary() : Dictionary{};
    auto counted = runs.find(messageID);
    // A missing or unreadable dictionary starts from zero. For example, a stored 2 becomes 3,
    // which reaches kMaxRuns, so the entry is removed and true is returned.
    const std::int64_t failed = (counted != runs.end() ? counted->second.int64Value() : 0) + 1;
    givenUp = failed >= kMaxRuns;
    if (givenUp)
      runs.erase(messageID);
    else
      runs[messageID] = Value(static_cast<long long>(failed));
    values[std::string(kUnfetchableRunsKey)] = Value(std::move(runs));
  });
  return givenUp;
}

void UnfetchableMessages::forget(const std::string& messageID) {
  countedThisRun_.erase(messageID);
  auto runs = UserDefaults::standard().dictionaryForKey(kUnfetchableRunsKey);
  // Nothing is written back when no dictionary is stored or it has no entry for the ID.
  if (!runs || runs->erase(messageID) == 0) return;
  UserDefaults::standard().setObject(kUnfetchableRunsKey, Value(std::move(*runs)));
}

}  // namespace qn
