#include "Controllers/ScreenRequest.h"

namespace qn {

OperationQueue& screenRequestQueue() {
  // Two at a time: a slow invitation does not hold up a resolution started after it.
  static OperationQueue queue("screen requests", 2);
  return queue;
}

}  // namespace qn
