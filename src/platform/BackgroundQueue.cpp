#include "platform/BackgroundQueue.h"

namespace qn {

OperationQueue& backgroundQueue() {
  static OperationQueue queue("background", 1);
  return queue;
}

}  // namespace qn
