#pragma once
// System sounds for the devices without a speaker of their own (virtual and file backends):
// files are decoded once with libsndfile and "played" into the backend's output sink, and
// each play is written to the backend's call log.
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/RunLoop.h"
#include "platform/audio/SystemSounds.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

class FileSounds : public SystemSounds {
 public:
  using Player = std::function<void(const wav::Sound&, float volume)>;
  FileSounds(RunLoop& loop, std::function<void(std::string)> log, Player player);

  OSStatus create(const std::filesystem::path& file, SystemSoundID& out) override;
  void play(SystemSoundID id) override;
  void playAlert(SystemSoundID id) override { play(id); }
  void dispose(SystemSoundID id) override;
  bool playFile(const std::filesystem::path& file, float volume,
                std::function<void()> done) override;

 private:
  struct Entry {
    std::string name;
    wav::Sound sound;
  };
  RunLoop& loop_;
  std::function<void(std::string)> log_;
  Player player_;
  std::mutex mutex_;
  std::map<SystemSoundID, Entry> sounds_;
  SystemSoundID next_ = 1;
};

}  // namespace qn::platform::audio
