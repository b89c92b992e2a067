#include "platform/RunLoop.h"

#include <future>
#include <mutex>
#include <stdexcept>

namespace qn {

namespace {
std::mutex mainMutex;
std::shared_ptr<RunLoop> mainLoop;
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
  return RunLoop::hasMain() && RunLoop::main().isLoopThread();
}

void runOnMainThread(RunLoop::Task task, bool wait) {
  if (isMainThread()) {
    task();
    return;
  }
  if (!wait) {
    RunLoop::main().post(std::move(task));
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  RunLoop::main().post([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

}  // namespace qn
