#pragma once
// A playback queue: the owner enqueues filled buffers; when one has been played it comes
// back through the callback on the main loop to be refilled.
#include <functional>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

class OutputQueue {
 public:
  using Callback = std::function<void(QueueBuffer&)>;  // main loop

  virtual ~OutputQueue() = default;
  [[nodiscard]] virtual OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) = 0;
  // Plays byteSize bytes of the buffer after those already enqueued.
  [[nodiscard]] virtual OSStatus enqueueBuffer(QueueBuffer& buffer) = 0;
  [[nodiscard]] virtual OSStatus start() = 0;
  // Outputs silence without consuming anything; isRunning() stays true.
  virtual OSStatus pause() = 0;
  // At once (dropping what is enqueued) or after the enqueued buffers have played.
  virtual OSStatus stop(bool immediate) = 0;
  virtual bool isRunning() const = 0;
  // Told on the main loop at every change of isRunning().
  virtual void setRunningListener(std::function<void()> listener) = 0;
};

}  // namespace qn::platform::audio
