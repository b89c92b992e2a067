#pragma once
// A timer on the main run loop that can be invalidated and rescheduled: one shot or
// repeating. Its owner holds it by value; destroying it invalidates it, so a callback never
// outlives the object it calls into. Main thread only.
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/RunLoop.h"

namespace qn {

class RunLoopTimer {
 public:
  RunLoopTimer() = default;
  ~RunLoopTimer() { invalidate(); }
  RunLoopTimer(const RunLoopTimer&) = delete;
  RunLoopTimer& operator=(const RunLoopTimer&) = delete;

  // Runs `task` every `interval` until invalidated; replaces whatever was scheduled.
  void scheduleRepeating(Duration interval, std::function<void()> task);
  // Runs `task` once after `delay` (on the next turn for a delay of 0).
  void scheduleOnce(Duration delay, std::function<void()> task);
  void invalidate();
  bool isValid() const { return state_ && state_->valid; }

 private:
  struct State {
    bool valid = true;
    bool repeats = false;
    Duration interval{};
    RunLoop::TimerId id = 0;
    std::function<void()> task;
  };
  static void arm(const std::shared_ptr<State>& state, Duration delay);
  std::shared_ptr<State> state_;
};

}  // namespace qn
