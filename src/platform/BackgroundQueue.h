#pragma once
// The queue for small jobs the main thread hands off and does not wait for (the badge recount
// on the way into the background, the rating prompt's launch count): one at a time, on one
// worker that is owned and joined, never detached. The application host owns it.
#include "platform/OperationQueue.h"

namespace qn {

class BackgroundQueue : public OperationQueue {
 public:
  BackgroundQueue() : OperationQueue("background", 1) {}
};

// The application host's queue.
OperationQueue& backgroundQueue();

}  // namespace qn
