#pragma once
// A capture queue: the owner enqueues empty buffers, the device fills them and hands each
// back through the callback, on one capture thread, with the time its first sample was taken.
#include <functional>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

class InputQueue {
 public:
  // Runs on the capture thread; the owner re-enqueues the buffer when done with it.
  using Callback = std::function<void(QueueBuffer&, HostTime firstSampleTime)>;

  // Disposal stops the queue at once and frees its buffers.
  virtual ~InputQueue() = default;
  [[nodiscard]] virtual OSStatus allocateBuffer(std::uint32_t bytes, QueueBuffer*& out) = 0;
  [[nodiscard]] virtual OSStatus enqueueBuffer(QueueBuffer& buffer) = 0;
  [[nodiscard]] virtual OSStatus start() = 0;
  // Returns only when no callback runs and none will until start(); drops pending data and
  // takes back every enqueued buffer.
  virtual OSStatus stopImmediately() = 0;
  // Now, on the clock of the first-sample stamps.
  virtual OSStatus currentHostTime(HostTime& out) const = 0;
};

}  // namespace qn::platform::audio
