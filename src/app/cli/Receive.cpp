// receive: the application left running with a silent microphone; the messages that arrive
// play on their own, and what each one played is written to DIR/<message ID>.wav.
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/Wav.h"

namespace qn::cli {

namespace {

// Posted by the playback path around each message, with the message's ID as "msgID".
constexpr std::string_view kAudioStarted = "kQuarnelAudioStarted";
constexpr std::string_view kAudioFinished = "kQuarnelAudioFinished";
constexpr std::string_view kAudioCancelled = "kQuarnelAudioCancelled";

std::optional<std::string> messageIDOf(const Notification& n) {
  const Value* id = n.info("msgID");
  return id ? id->stringValue() : std::nullopt;
}

// The ID comes from the service: it names a file only in a form that stays inside DIR.
std::string fileNameFor(const std::string& messageID) {
  std::string name;
  for (char c : messageID.substr(0, 128)) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.';
    name += safe ? c : '_';
  }
  if (name.empty() || name[0] == '.') name.insert(0, "message");
  return name + ".wav";
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             Clock::shared().wallNow().time_since_epoch())
      .count();
}

}  // namespace

int runReceive(const Options& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.out, ec);
  if (ec || !std::filesystem::is_directory(options.out)) {
    fmt::print(stderr, "ombrel-cli: cannot use {} for the received messages\n",
               options.out.string());
    return kExitFailure;
  }
  HeadlessApp app(options.confirm);
  auto& speaker = app.audio();

  struct Playing {
    std::string id;
    std::int64_t startedMs;
  };
  std::optional<Playing> playing;
  int played = 0, failures = 0;
  ObserverSet observers;
  observers.add(std::string(kAudioStarted), [&](const Notification& n) {
    auto id = messageIDOf(n);
    if (!id) return;
    speaker.clearPlayed();  // from here on the speaker plays this message
    playing = Playing{*id, wallMs()};
  });
  observers.add(std::string(kAudioFinished), [&](const Notification& n) {
    auto id = messageIDOf(n);
    if (!id || !playing || playing->id != *id) return;
    const auto pcm = speaker.playedPcm();
    speaker.clearPlayed();
    const auto file = options.out / fileNameFor(*id);
    if (platform::audio::wav::writeFile(file, pcm,
                                        platform::audio::FileAudioBackend::kPlayedRate)) {
      // ID, file, and when playback started (ms since 1970).
      fmt::print("{}\t{}\t{}\n", *id, file.string(), playing->startedMs);
      std::fflush(stdout);
      ++played;
    } else {
      fmt::print(stderr, "ombrel-cli: cannot write {}\n", file.string());
      ++failures;
    }
    playing.reset();
  });
  observers.add(std::string(kAudioCancelled), [&](const Notification& n) {
    auto id = messageIDOf(n);
    if (!id || !playing || playing->id != *id) return;
    fmt::print(stderr, "ombrel-cli: playback of {} was cancelled\n", *id);
    playing.reset();
  });

  app.launch();
  app.runUntil([&] { return played + failures >= options.count; },
               std::chrono::seconds(options.timeoutSeconds));
  if (played < options.count) {
    fmt::print(stderr, "ombrel-cli: {} of {} messages played{}\n", played, options.count,
               app.interrupted() ? " (interrupted)" : "");
    return kExitFailure;
  }
  return 0;
}

}  // namespace qn::cli
