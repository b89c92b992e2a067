/*
 * Keeps one entry per non-idle message, holding its state and its conversation, in a single map. A
 * conversation's state is worked out by scanning that map. Only setState and resetAll change
 * entries, and each tells observers the ID of every conversation it touched. A message with no
 * conversation is stored but never announced.
 */
#include "Controllers/ScreenStateRegistry.h"

#include <algorithm>
#include <vector>

#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "platform/ThreadCheck.h"

namespace qn {

ScreenStateRegistry& ScreenStateRegistry::shared() {
  static ScreenStateRegistry registry;
  return registry;
}

void ScreenStateRegistry::setState(const QNMessage& message, State state) {
  QN_CHECK_MAIN_THREAD();
  std::optional<store::ObjectID> conversation;
  if (auto* c = message.conversation()) conversation = c->objectID();
  const auto id = message.objectID();
  auto it = messages_.find(id);
  // A message with no entry counts as idle, so setting Idle on an unknown message changes nothing
  // and notifies no one.
  const State before = it == messages_.end() ? Idle : it->second.state;
  if (state == Idle) {
    // Idle messages are erased rather than stored, which is what lets anyBusy test for an empty
    // map.
    if (it != messages_.end()) messages_.erase(it);
  } else {
    messages_[id] = {state, conversation};
  }
  // Loading to Playing notifies once; setting the same state again notifies nobody.
  if (before != state) notify(conversation);
}

ScreenStateRegistry::State ScreenStateRegistry::messageState(const store::ObjectID& message) const {
  auto it = messages_.find(message);
  return it == messages_.end() ? Idle : it->second.state;
}

ScreenStateRegistry::State ScreenStateRegistry::conversationState(
    const store::ObjectID& conversation) const {
  State busiest = Idle;
  for (const auto& [id, entry] : messages_)
    if (entry.conversation == conversation) busiest = std::max(busiest, entry.state);
  return busiest;
}

void ScreenStateRegistry::resetAll() {
  QN_CHECK_MAIN_THREAD();
  std::vector<std::optional<store::ObjectID>> touched;
  for (const auto& [id, entry] : messages_) touched.push_back(entry.conversation);
  messages_.clear();
  // Sorting and unique make a conversation with several messages notified only once.
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const auto& c : touched) notify(c);
}

int ScreenStateRegistry::addObserver(Observer observer) {
  QN_CHECK_MAIN_THREAD();
  const int id = nextObserver_++;
  observers_[id] = std::move(observer);
  return id;
}

void ScreenStateRegistry::removeObserver(int id) {
  QN_CHECK_MAIN_THREAD();
  observers_.erase(id);
}

void ScreenStateRegistry::notify(const std::optional<store::ObjectID>& conversation) {
  if (!conversation) return;
  // The count check skips an observer that an earlier one removed during this pass; one added
  // during the pass is not called.
  auto observers = observers_;  // an observer may remove itself
  for (auto& [id, o] : observers)
    if (observers_.count(id)) o(*conversation);
}

}  // namespace qn
