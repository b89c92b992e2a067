// receive: the application left running with a silent microphone; the messages that arrive
// play on their own, and what each one played is written to DIR/<message ID>.wav.
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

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
  app.runUntil([&] { return played.written() + played.failed() >= options.count; },
               std::chrono::seconds(options.timeoutSeconds));
  if (played.written() < options.count) {
    fmt::print(stderr, "ombrel-cli: {} of {} messages played{}\n", played.written(), options.count,
               app.interrupted() ? " (interrupted)" : "");
    return kExitFailure;
  }
  return 0;
}

}  // namespace qn::cli
