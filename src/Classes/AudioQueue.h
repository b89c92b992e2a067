#pragma once
// What the recorder and the player share: the PCM format of their queue, its 12 buffers of
// 3,840 bytes, and the way they report a failure of the audio services.
#include <array>
#include <string_view>

#include "platform/audio/AudioBackend.h"

namespace qn {

class AudioQueue {
 public:
  using OSStatus = platform::audio::OSStatus;

 protected:
  explicit AudioQueue(platform::audio::AudioBackend& backend) : backend_(backend) {}
  ~AudioQueue() = default;

  // "<owner> <action>: <message>: <description> (<code>)" reported the three ways, then the
  // analytics event (category, action, "<domain>-<code>"). Nothing for code 0.
  void reportQueueError(std::string_view owner, std::string_view category, OSStatus code,
                        std::string_view message, std::string_view action);

  platform::audio::AudioBackend& backend_;
  platform::audio::PcmFormat dataFormat_{0};  // rate 0: no queue format yet
  std::array<platform::audio::QueueBuffer*, platform::audio::kQueueBufferCount> buffers_{};
};

}  // namespace qn
