/*
 * Holds every message in memory in a map ordered by ID under one mutex, and writes each change
 * through to the database once keepIn has supplied one. storeMessage and redact give the message a
 * timestamp above every earlier one, then wake the condition variable. waitForNews sleeps on it
 * and checks with the same filter that messagesAfter uses, so a woken poll finds what it will then
 * list. shutdown ends all waits until reopen clears the flag.
 */
#include "MessageStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "PeerDatabase.h"

namespace qn::peer {

void MessageStore::keepIn(std::shared_ptr<PeerDatabase> database) {
  // The rows are read before mutex_ is taken, so the database's own lock is never held while this
  // one is.
  auto stored = database->messages();
  std::lock_guard lock(mutex_);
  database_ = std::move(database);
  for (auto& m : stored) {
    // IDs are "m" and a number: new ones go on after the highest.
    long long number = 0;
    // Skips the leading character, so "m12" gives 12 and nextId_ becomes at least 13. An empty ID
    // parses nothing and leaves 0. A row whose ID is already held replaces that entry.
    std::from_chars(m.id.data() + std::min<std::size_t>(1, m.id.size()), m.id.data() + m.id.size(),
                    number);
    nextId_ = std::max(nextId_, number + 1);
    lastTimestamp_ = std::max(lastTimestamp_, m.timestamp);
    messages_.insert_or_assign(m.id, std::move(m));
  }
}

// Called with mutex_ held, so rows reach the database in the order the changes were made.
void MessageStore::saveLocked(const StoredMessage& message) {
  if (database_) database_->saveMessage(message);
}

std::string MessageStore::storeMessage(const std::string& recipient, const std::string& sender,
                                       std::string audio, MessageOptions options) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    // Example: with last 1000 and the clock also at 1000, the message gets 1001. Two messages in
    // one millisecond still differ, and an exclusive "since" skips neither.
    lastTimestamp_ = std::max(now, lastTimestamp_ + 1);
    id = fmt::format("m{}", nextId_++);
    StoredMessage message{
        id, recipient, sender, std::move(audio), std::move(options), lastTimestamp_};
    saveLocked(messages_.emplace(id, std::move(message)).first->second);
  }
  // Notified after the lock is released, so woken waiters can take mutex_ at once.
  news_.notify_all();
  return id;
}

std::vector<StoredMessage> MessageStore::messagesAfter(const std::string& recipient,
                                                       std::uint64_t since) const {
  std::lock_guard lock(mutex_);
  std::vector<StoredMessage> out;
  for (const auto& [id, m] : messages_)
    if (m.recipient == recipient && m.timestamp > since && !m.deleted) out.push_back(m);
  std::sort(out.begin(), out.end(), [](const StoredMessage& a, const StoredMessage& b) {
    return a.timestamp < b.timestamp;
  });
  return out;
}

std::optional<StoredMessage> MessageStore::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end()) return std::nullopt;
  return it->second;
}

bool MessageStore::redact(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    auto it = messages_.find(id);
    if (it == messages_.end()) return false;
    it->second.redacted = true;
    // The new timestamp places the message after every "since" a client already holds, so its next
    // listing or wait sees it again.
    lastTimestamp_ += 1;
    it->second.timestamp = lastTimestamp_;  // listed again, now withdrawn
    saveLocked(it->second);
  }
  news_.notify_all();
  return true;
}

bool MessageStore::markPlayed(const std::string& user, const std::string& id, int badge) {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end() || it->second.recipient != user) return false;
  it->second.played = true;
  it->second.badgeAtPlay = badge;
  saveLocked(it->second);
  return true;
}

bool MessageStore::markDeleted(const std::string& user, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end() || it->second.recipient != user) return false;
  it->second.deleted = true;
  saveLocked(it->second);
  return true;
}

bool MessageStore::hasNewsLocked(const std::string& recipient, std::uint64_t since) const {
  return std::any_of(messages_.begin(), messages_.end(), [&](const auto& entry) {
    return entry.second.recipient == recipient && entry.second.timestamp > since &&
           !entry.second.deleted;
  });
}

bool MessageStore::waitForNews(const std::string& recipient, std::uint64_t since,
                               std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping and on each wakeup, so news stored before the call
  // returns at once.
  news_.wait_for(lock, timeout, [&] { return shutdown_ || hasNewsLocked(recipient, since); });
  // Tested again here: after shutdown the result is false even with news present; after a timeout
  // it is true only if news arrived.
  return !shutdown_ && hasNewsLocked(recipient, since);
}

void MessageStore::shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  news_.notify_all();
}

void MessageStore::reopen() {
  std::lock_guard lock(mutex_);
  // Lets later waits sleep again after a shutdown; PeerServer::start calls it.
  shutdown_ = false;
}

}  // namespace qn::peer
