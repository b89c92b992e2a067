#pragma once
// An output queue's events on the main loop: buffer played, running changed. They may still
// be queued when the queue is disposed of; then they are dropped.
#include <memory>
#include <mutex>

#include "platform/RunLoop.h"
#include "platform/audio/OutputQueue.h"

namespace qn::platform::audio {

class OutputQueueEvents {
 public:
  OutputQueueEvents(RunLoop& loop, OutputQueue::Callback callback);
  ~OutputQueueEvents();  // drops events still queued
  OutputQueueEvents(const OutputQueueEvents&) = delete;
  OutputQueueEvents& operator=(const OutputQueueEvents&) = delete;

  void setListener(std::function<void()> listener);
  void postRunningChanged();
  void postBufferDone(QueueBuffer* buffer);

 private:
  struct Core {
    std::mutex mutex;
    bool disposed = false;
    OutputQueue::Callback callback;
    std::function<void()> listener;
  };
  RunLoop& loop_;
  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace qn::platform::audio
