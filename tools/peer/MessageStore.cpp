#include "MessageStore.h"

#include <fmt/format.h>

#include <algorithm>

namespace qn::peer {

std::string MessageStore::storeMessage(const std::string& recipient, const std::string& sender,
                                       std::string audio, MessageOptions options) {
  std::string id;
  {
    std::lock_guard lock(mutex_);
    auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    lastTimestamp_ = std::max(now, lastTimestamp_ + 1);
    id = fmt::format("m{}", nextId_++);
    StoredMessage message{
        id, recipient, sender, std::move(audio), std::move(options), lastTimestamp_};
    messages_.emplace(id, std::move(message));
  }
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
    lastTimestamp_ += 1;
    it->second.timestamp = lastTimestamp_;  // listed again, now withdrawn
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
  return true;
}

bool MessageStore::markDeleted(const std::string& user, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end() || it->second.recipient != user) return false;
  it->second.deleted = true;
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
  news_.wait_for(lock, timeout, [&] { return shutdown_ || hasNewsLocked(recipient, since); });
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
  shutdown_ = false;
}

}  // namespace qn::peer
