#pragma once
// One set of audio services: real devices (PortAudio), WAV files for the headless front end,
// or a scripted virtual device for tests. Picked by name at start-up (AudioBackendRegistry).
#include <memory>

#include "platform/audio/AudioSessionService.h"
#include "platform/audio/InputQueue.h"
#include "platform/audio/OutputQueue.h"
#include "platform/audio/SystemSounds.h"

namespace qn::platform::audio {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Null with `status` set when no queue can be made (no device, category forbids input).
  virtual std::unique_ptr<InputQueue> newInputQueue(PcmFormat format, InputQueue::Callback callback,
                                                    OSStatus& status) = 0;
  virtual std::unique_ptr<OutputQueue> newOutputQueue(PcmFormat format,
                                                      OutputQueue::Callback callback,
                                                      OSStatus& status) = 0;
  virtual AudioSessionService& session() = 0;
  virtual SystemSounds& sounds() = 0;
  // A screen reader speaks the interface (recording beeps would talk over it).
  virtual bool screenReaderRunning() = 0;
};

}  // namespace qn::platform::audio
