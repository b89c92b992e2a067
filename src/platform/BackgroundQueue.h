#pragma once
// The queue for small jobs the main thread hands off and does not wait for (the badge recount
// on the way into the background, the rating prompt's launch count): one at a time, on one
// worker that is owned and joined, never detached.
#include "platform/OperationQueue.h"

namespace qn {

OperationQueue& backgroundQueue();

}  // namespace qn
