/*
 * Gives the text for the audio status codes declared in AudioTypes.h.
 */
#include <fmt/format.h>

#include "platform/audio/AudioSessionService.h"

namespace qn::platform::audio {

std::string describeAudioStatus(OSStatus status) {
  switch (status) {
    case kNoErr:
      return "no error";
    case kErrNoDevice:
      return "no sound device is available";
    case kErrInvalidQueue:
      return "the audio queue is not open";
    case kErrBufferNotOwned:
      return "the buffer does not belong to this queue";
    case kErrDeviceFailed:
      return "the sound device refused the request";
    case kErrNotAllowed:
      return "not allowed in the current audio session";
    case kErrFile:
      return "the sound file could not be read or written";
    // Codes outside our own set, such as a device's, are shown by number, e.g. -50 gives "audio
    // error -50".
    default:
      return fmt::format("audio error {}", status);
  }
}

}  // namespace qn::platform::audio
