#include "app/cli/PlayedMessages.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/FetchMessageOperation.h"
#include "platform/Clock.h"
#include "platform/RunLoop.h"
#include "platform/audio/Wav.h"

namespace qn::cli {

namespace {

constexpr std::size_t kNameLimit = 128;

std::optional<std::string> messageIDOf(const Notification& n) {
  const Value* id = n.info(kMsgIDKey);
  return id ? id->stringValue() : std::nullopt;
}

}  // namespace

PlayedMessages::PlayedMessages(platform::audio::VirtualAudioBackend& speaker,
                               std::filesystem::path dir, Report onPlayed, KeptAs keptAs)
    : speaker_(speaker),
      dir_(std::move(dir)),
      onPlayed_(std::move(onPlayed)),
      keptAs_(std::move(keptAs)) {
  // A playback without a message ID (the voice changer's test) is not a message.
  auto on = [this](std::string_view name, void (PlayedMessages::*step)(const std::string&)) {
    observers_.add(std::string(name), [this, step](const Notification& n) {
      if (auto id = messageIDOf(n)) (this->*step)(*id);
    });
  };
  on(kQuarnelAudioStarted, &PlayedMessages::started);
  on(kQuarnelAudioFinished, &PlayedMessages::finished);
  observers_.add(std::string(kQuarnelAudioCancelled), [this](const Notification& n) {
    auto id = messageIDOf(n);
    if (!id || !playing_ || playing_->messageID != *id) return;
    playing_.reset();
    speaker_.clearPlayed();
  });
}

void PlayedMessages::started(const std::string& id) {
  // The message's queue began just before this notice; what it played since is the message's.
  speaker_.clearPlayedBeforeOutputStart();
  const auto now = Clock::shared().wallNow().time_since_epoch();
  playing_ = Played{id, dir_ / fileNameFor(id),
                    std::chrono::duration_cast<std::chrono::milliseconds>(now).count()};
}

void PlayedMessages::finished(const std::string& id) {
  if (!playing_ || playing_->messageID != id) return;
  const auto pcm = speaker_.playedPcm();
  const auto firstSample = speaker_.firstOutputSinceStart();
  speaker_.clearPlayed();
  Played played = *std::exchange(playing_, std::nullopt);
  if (firstSample)
    played.firstSampleUs =
        std::chrono::duration_cast<std::chrono::microseconds>(firstSample->time_since_epoch())
            .count();
  if (!platform::audio::wav::writeFile(played.file, pcm,
                                       platform::audio::VirtualAudioBackend::kPlayedRate)) {
    fmt::print(stderr, "ombrel-cli: cannot write {}\n", played.file.string());
    ++failed_;
    return;
  }
  // Reported on the loop's next turn: the application marks the message played, and saves
  // that, in this same notification, whichever observer runs first. A message reported played
  // is one that a kill right after the report does not play again.
  RunLoop::main().post([this, alive = std::weak_ptr<bool>(alive_), played = std::move(played)] {
    if (!alive.lock()) return;
    const Kept kept = keptAs_ ? keptAs_(played.messageID) : Kept::Played;
    if (kept == Kept::Lost) {
      // Unplayed in the store and at the service: a later run plays it again, and reports
      // it then. Its file would say otherwise.
      std::error_code ec;
      std::filesystem::remove(played.file, ec);
      ++notSaved_;
      return;
    }
    ++written_;
    Played report = played;
    report.savedLater = kept == Kept::Heard;
    if (onPlayed_) onPlayed_(report);
  });
}

std::string PlayedMessages::fileNameFor(const std::string& messageID) {
  std::string name;
  for (char c : messageID.substr(0, kNameLimit)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    name += safe ? c : '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "message");
  // A name that is not the ID itself ("a/b" and "a:b" both read "a_b") carries a digest of
  // the whole ID, so two messages never share a file.
  if (name != messageID) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : messageID) hash = (hash ^ c) * 1099511628211ull;
    name += fmt::format("~{:016x}", hash);
  }
  return name + ".wav";
}

}  // namespace qn::cli
