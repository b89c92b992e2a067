/*
 * Holds one installed service under a mutex; shared() hands out its plain pointer, and setShared
 * replaces it, with null leaving none.
 */
#include "platform/Share.h"

#include <mutex>

namespace qn {

namespace {
std::mutex sharedMutex;
std::shared_ptr<ShareService> installed;
}  // namespace

ShareService* ShareService::shared() {
  std::lock_guard lock(sharedMutex);
  return installed.get();
}

void ShareService::setShared(std::shared_ptr<ShareService> service) {
  std::lock_guard lock(sharedMutex);
  installed = std::move(service);
}

}  // namespace qn
