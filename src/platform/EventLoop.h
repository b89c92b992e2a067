#pragma once
// The headless run loop: a task queue and timers on a Clock. With a VirtualClock, timers fire
// only when advance() moves time, so tests decide when 5 s have passed.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/RunLoop.h"

namespace qn {

class EventLoop : public RunLoop {
 public:
  // The loop belongs to the thread that constructs it.
  explicit EventLoop(std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

  void post(Task task) override;
  TimerId postAfter(Duration delay, Task task) override;
  void cancelTimer(TimerId id) override;
  bool isLoopThread() const override { return std::this_thread::get_id() == owner_; }
  Clock::TimePoint now() const override { return clock_->now(); }
  void run() override;
  void quit() override;
  bool runUntil(const std::function<bool()>& done, Duration timeout) override;

  // Runs everything queued now and every timer already due; returns how many tasks ran.
  std::size_t runPending();
  // Virtual time only: moves the clock forward by `d`, firing timers in due order.
  void advance(Duration d);
  std::size_t pendingTimerCount() const;

 private:
  bool runOne(bool wait, Clock::TimePoint realDeadline);
  std::shared_ptr<Clock> clock_;
  VirtualClock* virtual_;  // set when clock_ is virtual
  std::thread::id owner_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::multimap<Clock::TimePoint, std::pair<TimerId, Task>> timers_;
  TimerId nextTimer_ = 1;
  std::atomic<bool> quit_{false};
};

}  // namespace qn
