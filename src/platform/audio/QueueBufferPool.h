#pragma once
// The buffers of one queue: allocated once, owned by the queue, recognised when handed back.
// Not locked: each queue guards it with its own mutex.
#include <memory>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

class QueueBufferPool {
 public:
  QueueBuffer* allocate(std::uint32_t bytes) {
    // int16_t storage keeps the samples aligned.
    storage_.push_back(std::make_unique<std::int16_t[]>((bytes + 1) / 2));
    buffers_.push_back(std::make_unique<QueueBuffer>());
    QueueBuffer* b = buffers_.back().get();
    b->audioData = reinterpret_cast<std::byte*>(storage_.back().get());
    b->capacity = bytes;
    return b;
  }
  bool owns(const QueueBuffer& buffer) const {
    for (const auto& b : buffers_) {
      if (b.get() == &buffer) return buffer.byteSize <= buffer.capacity;
    }
    return false;
  }

 private:
  std::vector<std::unique_ptr<std::int16_t[]>> storage_;
  std::vector<std::unique_ptr<QueueBuffer>> buffers_;
};

}  // namespace qn::platform::audio
