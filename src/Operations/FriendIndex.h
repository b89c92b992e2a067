#pragma once
// The friend rows of one context by user ID and by external ID, read with one fetch, so that
// merging a list of thousands of friends costs no store query per friend. It answers as
// MainAppDelegate::fetchFriendByUserID would: the oldest row whose user ID or external ID
// matches.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/store/ObjectContext.h"

namespace qn {

class QNFriend;

class FriendIndex {
 public:
  explicit FriendIndex(store::ObjectContext& context);

  QNFriend* find(const std::optional<std::string>& userID,
                 const std::optional<std::string>& externalID) const;
  // A new row in the context, younger than every other.
  QNFriend* insert();
  // Files `row` again after its IDs may have changed from these.
  void update(QNFriend* row, const std::optional<std::string>& oldUserID,
              const std::optional<std::string>& oldExternalID);

 private:
  using Rows = std::set<std::pair<std::size_t, QNFriend*>>;  // by age
  using Table = std::unordered_map<std::string, Rows>;
  void add(QNFriend* row);
  static QNFriend* oldest(const Table& table, const std::optional<std::string>& key,
                          std::size_t* age);

  store::ObjectContext& context_;
  Table byUserID_, byExternalID_;
  std::unordered_map<QNFriend*, std::size_t> age_;
};

}  // namespace qn
