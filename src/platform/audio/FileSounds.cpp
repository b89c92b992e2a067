/*
 * Plays system sounds from WAV files. create decodes a file and stores it under a new ID; play
 * looks the ID up, logs the sound's name and hands the samples to the optional player. playFile
 * does the same for a one-off file without storing it. The table and the ID counter are guarded by
 * mutex_.
 */
#include "platform/audio/FileSounds.h"

namespace qn::platform::audio {

FileSounds::FileSounds(RunLoop& loop, std::function<void(std::string)> log, Player player)
    : loop_(loop), log_(std::move(log)), player_(std::move(player)) {}

OSStatus FileSounds::create(const std::filesystem::path& file, SystemSoundID& out) {
  auto sound = wav::readFile(file);
  if (!sound) return kErrFile;
  std::lock_guard lock(mutex_);
  // IDs come from a counter that only increases, so a disposed ID is not handed out again.
  out = next_++;
  sounds_[out] = Entry{file.stem().string(), std::move(*sound)};
  return kNoErr;
}

void FileSounds::play(SystemSoundID id) {
  std::lock_guard lock(mutex_);
  auto it = sounds_.find(id);
  // An unknown or disposed ID is ignored.
  if (it == sounds_.end()) return;
  log_("sound " + it->second.name);
  // Stored sounds always play at full volume.
  if (player_) player_(it->second.sound, 1.0f);
}

void FileSounds::dispose(SystemSoundID id) {
  std::lock_guard lock(mutex_);
  sounds_.erase(id);
}

bool FileSounds::playFile(const std::filesystem::path& file, float volume,
                          std::function<void()> done) {
  auto sound = wav::readFile(file);
  if (!sound) return false;
  log_("play " + file.stem().string());
  if (player_) player_(*sound, volume);
  // `done` is posted as soon as player_ returns; when the file cannot be read it is never called.
  if (done) loop_.post(std::move(done));
  return true;
}

}  // namespace qn::platform::audio
