#pragma once
// The operation queue that can hold background time until its operations are done, and the
// application-wide network queue built from it: one server operation at a time.
#include <memory>

#include "platform/Application.h"
#include "platform/OperationQueue.h"

namespace qn {

class QNOperationQueue : public OperationQueue {
 public:
  using OperationQueue::OperationQueue;
  // Cancels the operations, so that a background wait in progress ends and is joined, and
  // ends the background task it held. Main thread.
  ~QNOperationQueue() override;

  static bool isBackgroundSupported();
  // Ends the process (exit status 0) when multitasking is supported, after the defaults and
  // the analytics are written: the next launch starts clean.
  static void terminateIfBackgrounded();

  // Holds a background task until the queue is idle. YES when a wait began; NO when one is
  // already running or multitasking is unsupported. Main thread only.
  bool waitForOperationsToFinishInBackground();
  bool holdsBackgroundTask() const { return bgTask_ != kInvalidBackgroundTask; }

 private:
  void endBackgroundTask();
  BackgroundTaskId bgTask_ = kInvalidBackgroundTask;  // main thread only
  // Read on the main thread by a wait's last step: false once this queue is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Where a background wait blocks until this queue is idle.
  OperationQueue idleWait_{"idle wait", 1};
};

// The application host's network queue: one server operation at a time.
QNOperationQueue& networkOpQueue();

}  // namespace qn
