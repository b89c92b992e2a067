#pragma once
// Real sound devices through PortAudio (its default devices: on a desktop the sound
// server's, so our streams mix with other programs'). A device not there at the start (the
// sound server comes up later) is waited for as one lost: the session reports it lost and
// back.
#include <memory>

#include "platform/RunLoop.h"
#include "platform/audio/AudioBackend.h"

namespace qn::platform::audio {

std::unique_ptr<AudioBackend> makePortAudioBackend(RunLoop& loop);

}  // namespace qn::platform::audio
