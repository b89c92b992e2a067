/*
 * Gives callers the application host's background queue, held under the name "backgroundQueue".
 */
#include "platform/BackgroundQueue.h"

#include "platform/Hosted.h"

namespace qn {

OperationQueue& backgroundQueue() {
  return Hosted<BackgroundQueue>::get("backgroundQueue");
}

}  // namespace qn
