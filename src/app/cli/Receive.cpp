// receive: the application left running with a silent microphone; the messages that arrive
// play on their own, and what each one played is written to DIR/<message ID>.wav.
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "app/cli/PlayedMessages.h"
#include "app/cli/ServiceCheck.h"

namespace qn::cli {

int runReceive(const Options& options) {
  std::error_code ec;
  std::filesystem::create_directories(options.out, ec);
  if (ec || !std::filesystem::is_directory(options.out)) {
    fmt::print(stderr, "ombrel-cli: cannot use {} for the received messages\n",
               options.out.string());
    return kExitFailure;
  }
  if (!serviceReachable()) return kExitFailure;
  HeadlessApp app(options.confirm);
  PlayedMessages played(app.audio(), options.out, [](const PlayedMessages::Played& p) {
    // ID, file, when playback started (ms since 1970) and when its first sample reached the
    // speaker (µs since 1970, 0 when none did).
    fmt::print("{}\t{}\t{}\t{}\n", p.messageID, p.file.string(), p.startedMs, p.firstSampleUs);
    std::fflush(stdout);
  });

  app.launch();
  auto& delegate = MainAppDelegate::shared();
  if (!app.runUntil([&] { return delegate.initialized.load(); }, kStartLimit)) {
    fmt::print(stderr, "ombrel-cli: the application did not finish starting{}\n",
               app.interrupted() ? " (interrupted)" : "");
    return kExitFailure;
  }
  // Nothing could ever arrive: say so instead of waiting out the time.
  if (!NetworkClient::username()) {
    fmt::print(stderr, "ombrel-cli: this profile has no account yet (run setup first)\n");
    return kExitFailure;
  }
  app.runUntil([&] { return played.written() + played.failed() >= options.count; },
               std::chrono::seconds(options.timeoutSeconds));
  if (played.written() < options.count) {
    const std::string why = app.interrupted()
                                ? "interrupted"
                                : fmt::format("waited {} s, --timeout", options.timeoutSeconds);
    // Nothing arrives without the poll: say which host it could not reach.
    const auto push = app.interrupted() ? std::nullopt : pushHostProblem();
    fmt::print(stderr, "ombrel-cli: {} of {} messages played ({}){}\n", played.written(),
               options.count, why, push ? "; " + *push : "");
    return kExitFailure;
  }
  return 0;
}

}  // namespace qn::cli
