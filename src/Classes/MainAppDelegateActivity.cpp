// What the layers below the application read from the delegate's lifecycle or install into
// it: the foreground wait the long poll parks in, and the social networks' steps.
#include <chrono>

#include "Classes/MainAppDelegate.h"

namespace qn {

void MainAppDelegate::setBackgrounded(bool backgrounded) {
  {
    std::lock_guard lock(activityMutex_);
    backgrounded_ = backgrounded;
  }
  activityCondition_.notify_all();
}

bool MainAppDelegate::backgrounded() const {
  std::lock_guard lock(activityMutex_);
  return backgrounded_;
}

void MainAppDelegate::waitForForeground(const std::function<bool()>& stop) {
  std::unique_lock lock(activityMutex_);
  while (backgrounded_ && !(stop && stop()))
    activityCondition_.wait_for(lock, std::chrono::seconds(1));
}

}  // namespace qn
