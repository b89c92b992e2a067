/*
 * Appends logged requests under one mutex and wakes waiters on each add or update. Indices handed
 * out stay meaningful across clear() because cleared_ counts every entry removed so far.
 */
#include "RequestLog.h"

namespace qn::peer {

std::size_t RequestLog::add(LoggedRequest entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
  changed_.notify_all();
  // The index is global. After clear() drops 3 entries, the next add returns 3 even though it sits
  // at position 0.
  return cleared_ + entries_.size() - 1;
}

void RequestLog::update(std::size_t index, const std::function<void(LoggedRequest&)>& change) {
  std::lock_guard lock(mutex_);
  // Indices from before the last clear(), or past the end, are ignored silently.
  if (index < cleared_ || index - cleared_ >= entries_.size()) return;
  change(entries_[index - cleared_]);
  changed_.notify_all();
}

std::vector<LoggedRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<LoggedRequest> RequestLog::forPath(std::string_view suffix) const {
  std::vector<LoggedRequest> out;
  std::lock_guard lock(mutex_);
  for (const auto& e : entries_)
    if (e.path.size() >= suffix.size() &&
        e.path.compare(e.path.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(e);
  return out;
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  cleared_ += entries_.size();
  entries_.clear();
}

bool RequestLog::waitFor(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
                         std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked once on entry and again after each notify, always under the lock.
  return changed_.wait_for(lock, timeout, [&] { return done(entries_); });
}

}  // namespace qn::peer
