#pragma once
// Microphones for the virtual devices: silence, a tone, or a sound file resampled to
// whatever rate the capture queue runs at.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/VirtualInputQueue.h"

namespace qn::platform::audio {

InputSource silenceSource();
InputSource sineSource(double frequencyHz, double amplitude);

// The sample rates a file may have to stand for the microphone. Below the telephone's rate
// speech is no longer understood, and a small file would stand for hours of recording; above
// the highest that recorders use, the resampler's filter grows with the ratio.
inline constexpr int kLowestSpeechRate = 8000;
inline constexpr int kHighestFileRate = 384000;

// Why a file of `rate` cannot stand for the microphone; none when it can.
std::optional<std::string> unusableSpeechRate(int rate);

// Plays the file once, then silence; `finished` (optional) is set once it has all been read.
// The file is read and resampled as the queue takes it. None, with the reason in `whyNot`
// when given, when it cannot be read or its rate is unusable.
std::optional<InputSource> fileSource(const std::filesystem::path& file,
                                      std::shared_ptr<std::atomic<bool>> finished = {},
                                      std::string* whyNot = nullptr);

}  // namespace qn::platform::audio
