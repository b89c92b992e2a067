#pragma once
// What the speaker played, cut per message: from the playback path's "kQuarnelAudioStarted"
// to its "kQuarnelAudioFinished" for the same message ID, each written as a WAV file named
// after the message. Sounds between messages (tones) are left out; a cancelled message
// writes nothing. Each is reported once the application has saved it as played, or kept it
// as heard where a later run finds it (its played state refused by a full disk); one the
// application kept in neither way is not reported, and its file goes, as a later run plays
// it again. Main thread.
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
    // Kept as heard, its played state not stored yet: a later run stores it.
    bool savedLater = false;
  };
  using Report = std::function<void(const Played&)>;
  // How the application holds a message played to its end.
  enum class Kept {
    Played,  // stored as played
    Heard,   // kept as heard for later runs; the store could not take its played state yet
    Lost,    // neither: a later run plays it again
  };
  // Asked on the loop's turn after its playback ended; none: every message counts as saved.
  using KeptAs = std::function<Kept(const std::string& messageID)>;

  PlayedMessages(platform::audio::VirtualAudioBackend& speaker, std::filesystem::path dir,
                 Report onPlayed, KeptAs keptAs = {});

  int written() const { return written_; }
  int failed() const { return failed_; }
  // Played to the end, but kept neither as played nor as heard: not reported.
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
  KeptAs keptAs_;
  std::optional<Played> playing_;
  int written_ = 0, failed_ = 0, notSaved_ = 0;
  ObserverSet observers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn::cli
