#pragma once
// Short sounds: alert tones made from bundle files (.caf or .aif, read by libsndfile) and
// played by identifier, and the recording beeps played straight from a file.
#include <cstdint>
#include <filesystem>
#include <functional>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

using SystemSoundID = std::uint32_t;

class SystemSounds {
 public:
  virtual ~SystemSounds() = default;
  virtual OSStatus create(const std::filesystem::path& file, SystemSoundID& out) = 0;
  virtual void play(SystemSoundID id) = 0;
  virtual void playAlert(SystemSoundID id) = 0;  // the desktop has no vibration: as play()
  virtual void dispose(SystemSoundID id) = 0;
  // False when the file cannot be read; otherwise `done` comes on the main loop after it.
  virtual bool playFile(const std::filesystem::path& file, float volume,
                        std::function<void()> done) = 0;
};

}  // namespace qn::platform::audio
