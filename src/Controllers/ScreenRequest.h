#pragma once
// Server requests a screen waits for. The screen keeps its order of events (busy overlay,
// request, outcome, overlay removed) but the blocking request runs on a worker, so the
// window keeps drawing; the outcome is handed back to the main loop.
#include <functional>
#include <memory>

#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"

namespace qn {

// The queue screens' requests run on (see ScreenServices.h). Two at a time: a slow invitation
// does not hold up a resolution started after it.
class ScreenRequestQueue : public OperationQueue {
 public:
  ScreenRequestQueue() : OperationQueue("screen requests", 2) {}
};

// The application host's queue.
OperationQueue& screenRequestQueue();

template <class R>
void runRequestOffMainThread(std::function<R()> work, std::function<void(R)> done) {
  screenRequestQueue().addOperation([work = std::move(work), done = std::move(done)]() mutable {
    auto result = std::make_shared<R>(work());
    RunLoop::main().post([done = std::move(done), result] { done(std::move(*result)); });
  });
}

}  // namespace qn
