/*
 * Implements the cancel token's waits, the clock that workers share, and its two kinds. A
 * CancelToken's condition variable is woken by cancel() and notify(), and each wait rechecks its
 * condition under the token's mutex. SystemClock pauses on the token when given one; VirtualClock
 * only moves its counter and records the pause.
 */
#include "platform/Clock.h"

namespace qn {

void CancelToken::cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

bool CancelToken::waitFor(std::chrono::steady_clock::duration d) const {
  std::unique_lock lock(mutex_);
  // wait_for gives the condition's last value, so a cancel before or during the wait answers false
  // and a full timeout answers true.
  return !cv_.wait_for(lock, d, [this] { return cancelled_.load(); });
}

bool CancelToken::waitUntil(std::chrono::steady_clock::time_point deadline,
                            const std::function<bool()>& done) const {
  std::unique_lock lock(mutex_);
  cv_.wait_until(lock, deadline, [&] { return cancelled_.load() || done(); });
  // Answers done() itself, not why the wait ended: a cancel or a passed deadline with done already
  // true still gives true.
  return done();
}

void CancelToken::notify() const {
  // Under the lock: a waiter between its check of `done` and its sleep is not missed.
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

namespace {
std::mutex sharedMutex;
std::shared_ptr<Clock>& sharedClock() {
  static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}
}  // namespace

Clock& Clock::shared() {
  std::lock_guard lock(sharedMutex);
  return *sharedClock();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
  std::lock_guard lock(sharedMutex);
  // A null clock puts a fresh SystemClock back, so shared() always has one to return.
  sharedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

bool SystemClock::sleepFor(Duration d, const CancelToken* token) {
  if (token) return token->waitFor(d);
  std::this_thread::sleep_for(d);
  return true;
}

VirtualClock::VirtualClock(std::chrono::system_clock::time_point wallStart)
    : wallStart_(wallStart) {}

Clock::TimePoint VirtualClock::now() const {
  std::lock_guard lock(mutex_);
  // Steady time starts at the clock's epoch and is the total so far; pauses of 500 and 250 ms make
  // now() 750 ms past the epoch.
  return TimePoint(elapsed_);
}

std::chrono::system_clock::time_point VirtualClock::wallNow() const {
  std::lock_guard lock(mutex_);
  return wallStart_ + elapsed_;
}

bool VirtualClock::sleepFor(Duration d, const CancelToken* token) {
  // A cancelled pause neither moves time nor is recorded.
  if (token && token->isCancelled()) return false;
  std::lock_guard lock(mutex_);
  sleeps_.push_back(d);
  elapsed_ += d;
  return true;
}

void VirtualClock::advance(Duration d) {
  std::lock_guard lock(mutex_);
  elapsed_ += d;
}

std::vector<Duration> VirtualClock::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

void VirtualClock::clearSleeps() {
  std::lock_guard lock(mutex_);
  sleeps_.clear();
}

}  // namespace qn
