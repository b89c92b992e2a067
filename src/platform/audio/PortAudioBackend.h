#pragma once
// Real sound devices through PortAudio (its default devices: on a desktop the sound
// server's, so our streams mix with other programs'). Throws std::runtime_error with a
// clear message when PortAudio finds no usable device.
#include <memory>

#include "platform/RunLoop.h"
#include "platform/audio/AudioBackend.h"

namespace qn::platform::audio {

std::unique_ptr<AudioBackend> makePortAudioBackend(RunLoop& loop);

}  // namespace qn::platform::audio
