#include "platform/audio/NullAudioBackend.h"

namespace qn::platform::audio {

// No input file is a silent microphone, no output file drops what is played; paced, the
// driver thread moves both at real-time pace.
NullAudioBackend::NullAudioBackend(RunLoop& loop)
    : FileAudioBackend(loop, Options{.inputWav = {}, .outputWav = {}, .paced = true}) {
  setKeepsPlayed(false);
}

}  // namespace qn::platform::audio
