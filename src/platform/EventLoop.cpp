#include "platform/EventLoop.h"

namespace qn {

namespace {
// With virtual time nothing becomes due by waiting, so an idle loop only waits for posts, a
// little at a time so that an advance() from another thread is noticed.
constexpr auto kVirtualIdleSlice = std::chrono::milliseconds(5);
constexpr auto kPredicateSlice = std::chrono::milliseconds(5);
}  // namespace

EventLoop::EventLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)),
      virtual_(dynamic_cast<VirtualClock*>(clock_.get())),
      owner_(std::this_thread::get_id()) {}

// Posters wake the loop while they still hold the lock: once the loop has taken the task, the
// poster is done with the loop, which may then be destroyed.
void EventLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  cv_.notify_one();
}

RunLoop::TimerId EventLoop::postAfter(Duration delay, Task task) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextTimer_++;
  timers_.emplace(clock_->now() + delay, std::make_pair(id, std::move(task)));
  cv_.notify_one();
  return id;
}

void EventLoop::cancelTimer(TimerId id) {
  std::lock_guard lock(mutex_);
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.first == id) {
      timers_.erase(it);
      return;
    }
  }
}

std::size_t EventLoop::pendingTimerCount() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

// Runs one queued task or one due timer. With `wait`, blocks until one is ready or the real
// deadline passes. Returns whether something ran.
bool EventLoop::runOne(bool wait, Clock::TimePoint realDeadline) {
  Task task;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!tasks_.empty()) {
        task = std::move(tasks_.front());
        tasks_.pop_front();
        break;
      }
      if (!timers_.empty() && timers_.begin()->first <= clock_->now()) {
        task = std::move(timers_.begin()->second.second);
        timers_.erase(timers_.begin());
        break;
      }
      auto realNow = std::chrono::steady_clock::now();
      if (!wait || quit_ || realNow >= realDeadline) return false;
      auto until = realDeadline;
      if (virtual_) {
        until = std::min(until, realNow + kVirtualIdleSlice);
      } else if (!timers_.empty()) {
        until = std::min(until, timers_.begin()->first);
      }
      cv_.wait_until(lock, until);
    }
  }
  task();
  return true;
}

void EventLoop::run() {
  quit_ = false;
  while (!quit_) runOne(true, Clock::TimePoint::max());
}

void EventLoop::quit() {
  quit_ = true;
  cv_.notify_all();
  post([] {});
}

bool EventLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  quit_ = false;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline || quit_) return done();
    // `done` may turn true on another thread without a post: look again every slice.
    runOne(true, std::min(deadline, now + kPredicateSlice));
  }
  return true;
}

std::size_t EventLoop::runPending() {
  std::size_t n = 0;
  while (runOne(false, {})) ++n;
  return n;
}

void EventLoop::advance(Duration d) {
  if (!virtual_) return;
  auto target = virtual_->now() + d;
  for (;;) {
    runPending();
    Clock::TimePoint next;
    {
      std::lock_guard lock(mutex_);
      if (timers_.empty() || timers_.begin()->first > target) break;
      next = timers_.begin()->first;
    }
    if (next > virtual_->now())
      virtual_->advance(std::chrono::duration_cast<Duration>(next - virtual_->now()));
  }
  if (target > virtual_->now())
    virtual_->advance(std::chrono::duration_cast<Duration>(target - virtual_->now()));
  runPending();
}

}  // namespace qn
