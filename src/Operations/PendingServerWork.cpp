/*
 * Each key names a user-defaults array of IDs. add and remove rewrite that array inside one
 * defaults update, and resend reads the arrays back to queue a MarkMessageOperation per mark and
 * delete batches for the rest. queue and queued both resolve to the marks queue of the installed
 * ReceiveQueues.
 */
#include "Operations/PendingServerWork.h"

#include <algorithm>
#include <memory>

#include "Operations/DeleteMessageOperation.h"
#include "Operations/MarkMessageOperation.h"
#include "Operations/ReceiveQueues.h"
#include "platform/Hosted.h"
#include "platform/UserDefaults.h"

namespace qn::pending {

// A value under the key that is not an array is replaced. Duplicates are skipped against the
// stored list and within ids: stored ["a"] with ids {"a","b","a"} gives ["a","b"].
void add(std::string_view key, const std::vector<std::string>& ids) {
  UserDefaults::standard().update([&](Dictionary& values) {
    Array list;
    if (auto it = values.find(key); it != values.end() && it->second.array())
      list = *it->second.array();
    for (const auto& id : ids)
      if (std::find(list.begin(), list.end(), Value(id)) == list.end()) list.emplace_back(id);
    values[std::string(key)] = Value(std::move(list));
  });
}

void remove(std::string_view key, const std::vector<std::string>& ids) {
  UserDefaults::standard().update([&](Dictionary& values) {
    auto it = values.find(key);
    // A missing key or a non-array value is left as it is.
    if (it == values.end() || !it->second.array()) return;
    Array list = *it->second.array();
    std::erase_if(list, [&](const Value& v) {
      // Entries that are not strings never match, so they are kept.
      return v.string() && std::find(ids.begin(), ids.end(), *v.string()) != ids.end();
    });
    // An emptied list removes the key, so list() then returns an empty vector.
    if (list.empty())
      values.erase(it);
    else
      it->second = Value(std::move(list));
  });
}

std::vector<std::string> list(std::string_view key) {
  // A missing key gives an empty vector, so resend queues nothing.
  return UserDefaults::standard().stringArrayForKey(key).value_or(std::vector<std::string>{});
}

OperationQueue& queue() {
  return Hosted<ReceiveQueues>::get("the marks' queue").marks;
}

void resend() {
  for (const auto& id : list(kMarksKey))
    queue().addOperation(std::make_shared<MarkMessageOperation>(id));
  DeleteMessageOperation::queueBatches(list(kDeletesKey));
}

bool queued() {
  return queue().operationCount() > 0;
}

}  // namespace qn::pending
