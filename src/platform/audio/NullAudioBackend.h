#pragma once
// The desktop's devices when there is no sound card: a silent microphone and a speaker that
// plays into nothing, both on the real clock. A recording streams silence for as long as
// the talk button is held, and a message takes its own length to play, so everything that
// waits for audio to move (uploads, the end of a playback, the next message) goes on as it
// would with a sound card.
#include "platform/audio/FileAudioBackend.h"

namespace qn::platform::audio {

class NullAudioBackend : public FileAudioBackend {
 public:
  explicit NullAudioBackend(RunLoop& loop);
};

}  // namespace qn::platform::audio
