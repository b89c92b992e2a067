#pragma once
// The main run loop on Qt's event loop: posts become events for the main thread's context
// object, delayed posts become single-shot timers that can be cancelled.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/RunLoop.h"

namespace qn::qt {

class QtRunLoop : public RunLoop {
 public:
  // Made on the thread that runs the QApplication.
  QtRunLoop();
  ~QtRunLoop() override;

  void post(Task task) override;
  TimerId postAfter(Duration delay, Task task) override;
  void cancelTimer(TimerId id) override;
  bool isLoopThread() const override { return std::this_thread::get_id() == owner_; }
  Clock::TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void run() override;
  void quit() override;
  bool runUntil(const std::function<bool()>& done, Duration timeout) override;

 private:
  class Context;
  void startTimer(TimerId id, Duration delay, Task task);
  bool runPosted(QEvent* event);
  std::thread::id owner_;
  std::mutex postedMutex_;
  std::deque<Task> posted_;  // one posted event each, in the order they were posted
  std::mutex mutex_;
  std::set<TimerId> cancelled_;                 // cancelled before their timer was made
  std::map<TimerId, QPointer<QTimer>> timers_;  // main thread only
  std::atomic<TimerId> nextTimer_{1};
  // Last, so gone first: with it go its events, which read the queue above.
  std::unique_ptr<Context> context_;
};

}  // namespace qn::qt
