/*
 * Gives the operation queue a background task that lasts until the queue is idle. A wait starts on
 * the main thread and blocks in idleWait_, a one-wide queue, then ends the task on the main
 * thread. The expiry handler ends it early, and alive_ stops a late finish from touching a
 * destroyed queue.
 */
#include "Classes/QNOperationQueue.h"

#include "platform/Hosted.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

QNOperationQueue::~QNOperationQueue() {
  // Cancelling first lets a blocked wait in idleWait_ return.
  cancelAllOperations();
  endBackgroundTask();
}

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
  // The expiry handler may run off the main thread, so it hops there before touching bgTask_.
  bgTask_ = Application::shared().beginBackgroundTask(
      [this] { runOnMainThread([this] { endBackgroundTask(); }); });
  idleWait_.addOperation([this, alive = std::weak_ptr<bool>(alive_)] {
    waitUntilAllOperationsAreFinished();
    runOnMainThread([this, alive] {
      // The queue may have been destroyed while the wait blocked.
      if (alive.lock()) endBackgroundTask();
    });
  });
  return true;
}

void QNOperationQueue::endBackgroundTask() {
  if (bgTask_ == kInvalidBackgroundTask) return;
  Application::shared().endBackgroundTask(bgTask_);
  bgTask_ = kInvalidBackgroundTask;
}

QNOperationQueue& networkOpQueue() {
  // One shared instance, looked up by this name.
  return Hosted<QNOperationQueue>::get("networkOpQueue");
}

}  // namespace qn
