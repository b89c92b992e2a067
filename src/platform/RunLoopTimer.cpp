/*
 * Runs timer tasks through the main loop's post and postAfter. Each schedule call makes a fresh
 * State, which fired callbacks hold only weakly.
 */
#include "platform/RunLoopTimer.h"

#include "platform/ThreadCheck.h"

namespace qn {

void RunLoopTimer::arm(const std::shared_ptr<State>& state, Duration delay) {
  // A callback still queued after invalidate or destruction finds nothing and returns.
  std::weak_ptr<State> weak = state;
  auto fire = [weak] {
    auto s = weak.lock();
    if (!s || !s->valid) return;
    // Cleared first, so invalidate inside the task cancels no spent id.
    s->id = 0;
    if (!s->repeats) s->valid = false;
    auto task = s->task;  // the task may invalidate or reschedule its own timer
    task();
    if (s->valid && s->repeats && s->id == 0) arm(s, s->interval);
  };
  if (delay <= Duration::zero()) {
    RunLoop::main().post(std::move(fire));
    // A posted task has no id to cancel; only the valid flag stops it.
    state->id = 0;
  } else {
    state->id = RunLoop::main().postAfter(delay, std::move(fire));
  }
}

void RunLoopTimer::scheduleRepeating(Duration interval, std::function<void()> task) {
  QN_CHECK_MAIN_THREAD();
  invalidate();
  state_ = std::make_shared<State>();
  state_->repeats = true;
  state_->interval = interval;
  state_->task = std::move(task);
  arm(state_, interval);
}

void RunLoopTimer::scheduleOnce(Duration delay, std::function<void()> task) {
  QN_CHECK_MAIN_THREAD();
  invalidate();
  state_ = std::make_shared<State>();
  state_->task = std::move(task);
  arm(state_, delay);
}

void RunLoopTimer::invalidate() {
  QN_CHECK_MAIN_THREAD();
  if (!state_) return;
  state_->valid = false;
  if (state_->id) RunLoop::main().cancelTimer(state_->id);
  state_.reset();
}

}  // namespace qn
