/*
 * Reaches the application host's installed ScreenServices, and through it the queue screens'
 * server requests run on.
 */
#include "Controllers/ScreenRequest.h"

#include "Controllers/ScreenServices.h"
#include "platform/Hosted.h"

namespace qn {

ScreenServices& screenServices(const char* what) {
  return Hosted<ScreenServices>::get(what);
}

OperationQueue& screenRequestQueue() {
  return screenServices("screenRequestQueue").requests;
}

}  // namespace qn
