/*
 * Keeps the process's one main loop in a shared pointer guarded by mainMutex. runOnMainThread runs
 * a task directly or posts it; with wait, it blocks until the task has run, or gives up while the
 * task is still queued if the caller's operation is cancelled.
 */
#include "platform/RunLoop.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/OperationQueue.h"

namespace qn {

namespace {
std::mutex mainMutex;
std::shared_ptr<RunLoop> mainLoop;
constexpr auto kCancelCheckInterval = std::chrono::milliseconds(20);
}  // namespace

RunLoop& RunLoop::main() {
  std::lock_guard lock(mainMutex);
  if (!mainLoop) throw std::logic_error("no main run loop installed");
  return *mainLoop;
}

std::shared_ptr<RunLoop> RunLoop::mainHandle() {
  std::lock_guard lock(mainMutex);
  return mainLoop;
}

bool RunLoop::hasMain() {
  std::lock_guard lock(mainMutex);
  return mainLoop != nullptr;
}

void RunLoop::setMain(std::shared_ptr<RunLoop> loop) {
  std::lock_guard lock(mainMutex);
  mainLoop = std::move(loop);
}

bool isMainThread() {
  // False while no loop is installed, so that case never reaches main()'s throw.
  return RunLoop::hasMain() && RunLoop::main().isLoopThread();
}

bool runOnMainThread(RunLoop::Task task, bool wait) {
  if (isMainThread()) {
    task();
    return true;
  }
  if (!wait) {
    RunLoop::main().post(std::move(task));
    return true;
  }
  // Shared with the posted task, which may outlive this call when it is given up.
  struct Handoff {
    std::mutex mutex;
    std::condition_variable cv;
    // Queued becomes Running or GivenUp only under the mutex, so a task that has begun is always
    // waited for.
    enum { Queued, Running, Done, GivenUp } state = Queued;
    std::exception_ptr failure;
  };
  auto handoff = std::make_shared<Handoff>();
  // task is captured by reference: the caller stays until Done, and after GivenUp the posted task
  // returns without touching it.
  RunLoop::main().post([handoff, &task] {
    {
      std::lock_guard lock(handoff->mutex);
      if (handoff->state == Handoff::GivenUp) return;
      handoff->state = Handoff::Running;
    }
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(handoff->mutex);
      handoff->failure = failure;
      handoff->state = Handoff::Done;
    }
    handoff->cv.notify_all();
  });
  const CancelToken* token = Operation::currentCancelToken();
  std::unique_lock lock(handoff->mutex);
  while (handoff->state != Handoff::Done) {
    if (handoff->state == Handoff::Queued && token && token->isCancelled()) {
      handoff->state = Handoff::GivenUp;
      return false;
    }
    // Cancelling does not wake this wait: look again now and then.
    handoff->cv.wait_for(lock, kCancelCheckInterval);
  }
  // An exception from the task reaches the waiting caller.
  if (handoff->failure) std::rethrow_exception(handoff->failure);
  return true;
}

}  // namespace qn
