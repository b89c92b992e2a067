#pragma once
// The main thread's run loop. The UI, the main object context and every save run here; other
// threads hand work to it with post(). Backends: EventLoop (headless, real or virtual time)
// and the Qt event loop of the desktop app.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"

namespace qn {

class RunLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = std::uint64_t;

  virtual ~RunLoop() = default;

  // Thread-safe: queue `task` for the loop's thread, after the tasks already queued.
  virtual void post(Task task) = 0;
  // Thread-safe: run `task` once `delay` has passed on the loop's clock. Never 0.
  virtual TimerId postAfter(Duration delay, Task task) = 0;
  // Thread-safe: a cancelled timer never runs. Unknown or spent ids are ignored.
  virtual void cancelTimer(TimerId id) = 0;
  virtual bool isLoopThread() const = 0;
  virtual Clock::TimePoint now() const = 0;

  // On the loop's thread: run until quit().
  virtual void run() = 0;
  virtual void quit() = 0;
  // On the loop's thread: turn the loop until `done()` holds or `timeout` of real time passes.
  virtual bool runUntil(const std::function<bool()>& done, Duration timeout) = 0;

  // The process's main loop; installing one makes the calling thread the main thread.
  static RunLoop& main();
  // The main loop, kept alive by a worker that hands its result to it later; none when no
  // loop is installed. A loop taken down meanwhile just never runs the task.
  static std::shared_ptr<RunLoop> mainHandle();
  static bool hasMain();
  static void setMain(std::shared_ptr<RunLoop> loop);
};

bool isMainThread();
// Runs `task` on the main thread: at once when already there, else queued; with `wait` the
// caller blocks until it has run. The main thread itself never waits for a worker, and may be
// joining the caller's queue: an operation cancelled while its task still waits in the queue
// gives the task up (it never runs) and gets false. True otherwise.
bool runOnMainThread(RunLoop::Task task, bool wait = false);

}  // namespace qn
