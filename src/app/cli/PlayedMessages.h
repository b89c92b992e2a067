#pragma once
// What the speaker played, cut per message: from the playback path's "kQuarnelAudioStarted"
// to its "kQuarnelAudioFinished" for the same message ID, each written as a WAV file named
// after the message. Sounds between messages (tones) are left out; a cancelled message
// writes nothing. Each is reported once the application has saved it as played; one the
// application could not save as played is not reported, and its file goes. Main thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::cli {

class PlayedMessages {
 public:
  struct Played {
    std::string messageID;
    std::filesystem::path file;
    std::int64_t startedMs = 0;  // when playback started, ms since 1970
    // When its first sample reached the speaker, µs since 1970; 0 when none did.
    std::int64_t firstSampleUs = 0;
  };
  using Report = std::function<void(const Played&)>;
  // Whether the application holds the message as played, asked on the loop's turn after its
  // playback ended; none: every message counts as saved.
  using SavedAsPlayed = std::function<bool(const std::string& messageID)>;

  PlayedMessages(platform::audio::VirtualAudioBackend& speaker, std::filesystem::path dir,
                 Report onPlayed, SavedAsPlayed savedAsPlayed = {});

  int written() const { return written_; }
  int failed() const { return failed_; }
  // Played to the end, but not saved as played: not reported.
  int notSaved() const { return notSaved_; }

  // The file name for a message ID from the service: only letters, digits, '-', '_', '.'
  // and '~', never a leading '.', so that it stays inside the folder; distinct IDs get
  // distinct names.
  static std::string fileNameFor(const std::string& messageID);

 private:
  void started(const std::string& id);
  void finished(const std::string& id);

  platform::audio::VirtualAudioBackend& speaker_;
  std::filesystem::path dir_;
  Report onPlayed_;
  SavedAsPlayed savedAsPlayed_;
  std::optional<Played> playing_;
  int written_ = 0, failed_ = 0, notSaved_ = 0;
  ObserverSet observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn::cli
