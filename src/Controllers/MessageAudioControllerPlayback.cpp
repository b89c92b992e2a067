// The playback side of the coordinator: the play queue, flood mode, alert tones and
// deletion. Until the play queue exists nothing waits to be played and no tone is loaded.
#include "Controllers/MessageAudioController.h"

namespace qn {

void MessageAudioController::queueNextMessage() {}

void MessageAudioController::disposePreviousSound() {}

}  // namespace qn
