#pragma once
// Microphones for the virtual devices: silence, a tone, or a sound file resampled to
// whatever rate the capture queue runs at.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/audio/VirtualInputQueue.h"

namespace qn::platform::audio {

InputSource silenceSource();
InputSource sineSource(double frequencyHz, double amplitude);

// Plays the file once, then silence; `finished` (optional) is set once it has all been read.
// None when the file cannot be read.
std::optional<InputSource> fileSource(const std::filesystem::path& file,
                                      std::shared_ptr<std::atomic<bool>> finished = {});

}  // namespace qn::platform::audio
