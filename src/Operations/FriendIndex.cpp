/*
 * Gives each friend row of one context an age, the order in which it was filed, and keeps two maps
 * from user ID and external ID to the rows carrying them, sorted by that age. The constructor
 * files every stored row and insert files each new one. update must follow any change to a row's
 * IDs, or find answers from the old keys.
 */
#include "Operations/FriendIndex.h"

#include <limits>

#include "Classes/QNFriend.h"

namespace qn {

FriendIndex::FriendIndex(store::ObjectContext& context) : context_(context) {
  // Stored rows come in the order of their age.
  for (auto* row : context.fetch(store::FetchRequest<QNFriend>())) add(row);
}

QNFriend* FriendIndex::oldest(const Table& table, const std::optional<std::string>& key,
                              std::size_t* age) {
  if (!key) return nullptr;
  auto found = table.find(*key);
  if (found == table.end() || found->second.empty()) return nullptr;
  *age = found->second.begin()->first;
  return found->second.begin()->second;
}

QNFriend* FriendIndex::find(const std::optional<std::string>& userID,
                            const std::optional<std::string>& externalID) const {
  std::size_t userAge = std::numeric_limits<std::size_t>::max(), externalAge = userAge;
  QNFriend* byUser = oldest(byUserID_, userID, &userAge);
  QNFriend* byExternal = oldest(byExternalID_, externalID, &externalAge);
  // If the user ID matches age 3 and the external ID matches age 1, the external match wins. With
  // no match on either side, both ages stay at max and byUser, a null pointer, is returned.
  return userAge <= externalAge ? byUser : byExternal;
}

QNFriend* FriendIndex::insert() {
  auto* row = context_.insert<QNFriend>();
  add(row);
  return row;
}

void FriendIndex::update(QNFriend* row, const std::optional<std::string>& oldUserID,
                         const std::optional<std::string>& oldExternalID) {
  // at() throws for a row this index never filed.
  const auto age = age_.at(row);
  if (oldUserID) byUserID_[*oldUserID].erase({age, row});
  if (oldExternalID) byExternalID_[*oldExternalID].erase({age, row});
  if (auto id = row->userID()) byUserID_[*id].insert({age, row});
  if (auto id = row->externalID()) byExternalID_[*id].insert({age, row});
}

void FriendIndex::add(QNFriend* row) {
  // Ages count rows filed so far: 0, 1, 2 and so on.
  const auto age = age_.size();
  age_.emplace(row, age);
  if (auto id = row->userID()) byUserID_[*id].insert({age, row});
  if (auto id = row->externalID()) byExternalID_[*id].insert({age, row});
}

}  // namespace qn
