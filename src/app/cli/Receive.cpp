// receive: the application left running with a silent microphone; the messages that arrive
// play on their own, and what each one played is written to DIR/<message ID>.wav.
#include <chrono>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "Classes/AccountRefusal.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"
#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "app/cli/PlayedMessages.h"
#include "app/cli/ServiceCheck.h"

namespace qn::cli {

namespace {

// Why no message can be played in this profile, in words; nothing when messages can come.
// Asks the service once whether it still knows the account.
std::optional<std::string> whyNothingCanPlay(HeadlessApp& app) {
  const std::string name = *NetworkClient::username();
  if (auto problem = NetworkClient::passwordProblem())
    return fmt::format("the password of the account {} cannot be read: {}", name, *problem);
  if (passwordMissing()) return missingPasswordText(name);
  if (auto problem = storeProblem()) return problem;
  // The launch could not store what it had to: no message could be stored either.
  if (MainAppDelegate::shared().diskFullRefusals() > 0) return diskFullText();
  if (!MainAppDelegate::shared().messageAudioController()) {
    const std::string alert = app.takeAlert();
    return alert.empty() ? "no playback is possible in this profile" : alert;
  }
  if (checkAccount() == AccountCheck::Refused) return refusedAccountText(name);
  return std::nullopt;
}

// Saved as played (the store no longer holds it unplayed), or kept as heard where the next
// run finds it.
PlayedMessages::Kept keptAs(const std::string& messageID) {
  auto& delegate = MainAppDelegate::shared();
  auto* context = delegate.managedObjectContext();
  QNMessage* message = context ? MainAppDelegate::fetchMessageByID(messageID, *context) : nullptr;
  if (message && !message->unplayedConversation()) return PlayedMessages::Kept::Played;
  if (delegate.heardMessages().marked(messageID)) return PlayedMessages::Kept::Heard;
  return PlayedMessages::Kept::Lost;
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
  if (!serviceReachable()) return kExitFailure;
  HeadlessApp app(options.confirm);
  // The user asked to hear their messages: a flood of them is no reason to play none.
  MainAppDelegate::shared().setHeedsFloods(false);
  // A disk too full for a message ends the run, in its one line.
  MainAppDelegate::shared().setTellsDiskFull(false);
  // An alert of the launch that says why nothing can play goes into that one line; damaged
  // settings set aside are another matter, said before.
  MainAppDelegate::tellSetAsideDefaults();
  app.holdAlerts();
  PlayedMessages played(
      app.audio(), options.out,
      [](const PlayedMessages::Played& p) {
        // ID, file, when playback started (ms since 1970) and when its first sample reached
        // the speaker (µs since 1970, 0 when none did).
        fmt::print("{}\t{}\t{}\t{}\n", p.messageID, p.file.string(), p.startedMs, p.firstSampleUs);
        std::fflush(stdout);
        if (p.savedLater)
          fmt::print(stderr,
                     "ombrel-cli: {} was heard, but the disk could not take its played state: "
                     "it is kept as heard, and a later run with room stores it as played and "
                     "tells the service, without playing it again\n",
                     p.messageID);
      },
      keptAs);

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
  if (auto why = whyNothingCanPlay(app)) {
    app.dropHeldAlerts();  // the launch's alert about it says no more than this line
    fmt::print(stderr, "ombrel-cli: no message can be received: {}\n", *why);
    return kExitFailure;
  }
  app.showHeldAlerts();
  const std::string name = *NetworkClient::username();
  // A refusal of the account during the run stops it too (the service accepted it above),
  // and so does a disk that cannot take a message, its audio or its played state.
  const auto diskFull = [&] { return delegate.diskFullRefusals() > 0; };
  app.runUntil(
      [&] {
        return played.written() + played.failed() >= options.count ||
               AccountRefusal::checks(name) > 0 || diskFull();
      },
      std::chrono::seconds(options.timeoutSeconds));
  // A message saved as played just before the run stopped is reported on the loop's next
  // turn: printed now, or no later run would play it again and it would never be.
  if (played.written() < options.count) app.loop().runPending();
  if (played.written() < options.count && diskFull()) {
    fmt::print(stderr,
               "ombrel-cli: {} of {} messages played: {}; the others wait for a receive "
               "with room\n",
               played.written(), options.count, diskFullText());
    return kExitFailure;
  }
  if (played.written() < options.count && AccountRefusal::checks(name) > 0) {
    fmt::print(stderr, "ombrel-cli: {} of {} messages played: {}\n", played.written(),
               options.count, refusedAccountText(name));
    return kExitFailure;
  }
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
