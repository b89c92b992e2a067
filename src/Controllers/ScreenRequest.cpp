#include "Controllers/ScreenRequest.h"

#include "platform/Hosted.h"

namespace qn {

OperationQueue& screenRequestQueue() {
  return Hosted<ScreenRequestQueue>::get("screenRequestQueue");
}

}  // namespace qn
