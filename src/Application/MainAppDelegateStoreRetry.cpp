// The delegate's second chance at a store that could not be opened, as on a disk with no room
// at the start: the same coordinator is tried again, so the main context, the workers'
// contexts, the screens' results controllers and the message audio coordinator, all made on
// it meanwhile, work once it opens. Only what they looked for while it was missing is looked
// for again.
#include <chrono>

#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Controllers/MessageAudioController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {
// An open that fails on a full disk takes a few milliseconds of the main thread; these keep
// the tries of a long message list, or of a disk that stays full, from adding up.
constexpr auto kStoreRetryInterval = std::chrono::seconds(5);
constexpr auto kStoreTrySpacing = std::chrono::seconds(1);
}  // namespace

bool MainAppDelegate::openStoreIfMissing() {
  QN_CHECK_MAIN_THREAD();
  if (!coordinator_) return false;  // the launch opens it first
  if (coordinator_->hasStore()) return true;
  const auto now = RunLoop::main().now();
  if (lastStoreTry_ && now - *lastStoreTry_ < kStoreTrySpacing) {
    scheduleStoreRetry();
    return false;
  }
  const bool firstRetry = !lastStoreTry_;
  lastStoreTry_ = now;
  if (!addStore()) {
    // Said once: the launch reported the failure, and each retry would repeat it.
    if (firstRetry)
      log("The store is still missing ({}): tried again every few seconds",
          storeOpenError_->text());
    scheduleStoreRetry();
    return false;
  }
  stopStoreRetries();
  log("The store {} opened on a later try", storeFile().filename().string());
  // The screens fetched nothing, the badge counted nothing and the coordinator found no
  // message to play or sent message to store while it was missing.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelContextRefresh));
  scheduleBadgeRecount();
  if (messageAudioController_) messageAudioController_->storeOpened();
  return true;
}

void MainAppDelegate::scheduleStoreRetry() {
  if (storeRetryTimer_) return;
  storeRetryTimer_ = RunLoop::main().postAfter(kStoreRetryInterval, [this] {
    storeRetryTimer_.reset();
    openStoreIfMissing();
  });
}

}  // namespace qn
