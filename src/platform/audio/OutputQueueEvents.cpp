/*
 * Carries an output queue's events to the main loop. Each posted task holds only a weak pointer to
 * the shared core, so an event still queued after destruction finds the core gone or marked
 * disposed and does nothing; the handler is copied under the mutex and run after its release.
 */
#include "platform/audio/OutputQueueEvents.h"

namespace qn::platform::audio {

OutputQueueEvents::OutputQueueEvents(RunLoop& loop, OutputQueue::Callback callback) : loop_(loop) {
  core_->callback = std::move(callback);
}

OutputQueueEvents::~OutputQueueEvents() {
  std::lock_guard lock(core_->mutex);
  // An event that already holds the core still sees this flag and drops itself.
  core_->disposed = true;
}

void OutputQueueEvents::setListener(std::function<void()> listener) {
  std::lock_guard lock(core_->mutex);
  core_->listener = std::move(listener);
}

void OutputQueueEvents::postRunningChanged() {
  loop_.post([weak = std::weak_ptr<Core>(core_)] {
    auto core = weak.lock();
    if (!core) return;
    std::function<void()> listener;
    {
      std::lock_guard lock(core->mutex);
      if (core->disposed) return;
      listener = core->listener;
    }
    // Run unlocked, so a listener calling setListener cannot deadlock on the mutex.
    if (listener) listener();
  });
}

void OutputQueueEvents::postBufferDone(QueueBuffer* buffer) {
  loop_.post([weak = std::weak_ptr<Core>(core_), buffer] {
    auto core = weak.lock();
    if (!core) return;
    OutputQueue::Callback callback;
    {
      std::lock_guard lock(core->mutex);
      if (core->disposed) return;
      callback = core->callback;
    }
    if (callback) callback(*buffer);
  });
}

}  // namespace qn::platform::audio
