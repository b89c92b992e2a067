/*
 * Keeps one process-wide FileSaveService under a mutex: setShared installs or replaces it, and
 * shared returns its raw pointer, or null before any install.
 */
#include "platform/FileSave.h"

#include <mutex>

namespace qn {

namespace {
std::mutex sharedMutex;
std::shared_ptr<FileSaveService> installed;
}  // namespace

FileSaveService* FileSaveService::shared() {
  std::lock_guard lock(sharedMutex);
  return installed.get();
}

void FileSaveService::setShared(std::shared_ptr<FileSaveService> service) {
  std::lock_guard lock(sharedMutex);
  installed = std::move(service);
}

}  // namespace qn
