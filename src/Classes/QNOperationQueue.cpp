#include "Classes/QNOperationQueue.h"

#include <thread>

#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

bool QNOperationQueue::isBackgroundSupported() {
  return Application::shared().isMultitaskingSupported();
}

void QNOperationQueue::terminateIfBackgrounded() {
  if (!isBackgroundSupported()) return;
  endProcess(0);
}

bool QNOperationQueue::waitForOperationsToFinishInBackground() {
  QN_CHECK_MAIN_THREAD();
  if (bgTask_ != kInvalidBackgroundTask || !isBackgroundSupported()) return false;
  bgTask_ = Application::shared().beginBackgroundTask(
      [this] { runOnMainThread([this] { endBackgroundTask(); }); });
  std::thread([this] {
    waitUntilAllOperationsAreFinished();
    runOnMainThread([this] { endBackgroundTask(); });
  }).detach();
  return true;
}

void QNOperationQueue::endBackgroundTask() {
  if (bgTask_ == kInvalidBackgroundTask) return;
  Application::shared().endBackgroundTask(bgTask_);
  bgTask_ = kInvalidBackgroundTask;
}

QNOperationQueue& networkOpQueue() {
  // Never destroyed: operations may still run while the process exits.
  static auto* queue = new QNOperationQueue("network", 1);
  return *queue;
}

}  // namespace qn
