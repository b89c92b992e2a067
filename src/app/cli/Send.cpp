// send: the talk button held for as long as a WAV file lasts, with that file as the
// microphone, through the coordinator and the streamed upload, as a user would.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "Classes/Contact.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/SubmitJobOperation.h"
#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "app/cli/ServiceCheck.h"
#include "platform/Clock.h"
#include "platform/audio/Wav.h"

namespace qn::cli {

namespace {

// A cancelled upload ends at its transfer's next one-second tick.
constexpr auto kVerdictLimit = std::chrono::seconds(5);

// A user ID, or an address of the form TYPE:VALUE (email:bob@example.org).
Contact recipientFor(const std::string& to) {
  Contact contact;
  if (auto colon = to.find(':'); colon != std::string::npos) {
    contact.name = to.substr(colon + 1);
    contact.addresses = std::vector<std::string>{to};
  } else {
    contact.userID = to;
    contact.name = to;
  }
  return contact;
}

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             Clock::shared().wallNow().time_since_epoch())
      .count();
}

// `what`, with the text of the alert that said why unless `what` says it in its own words.
int failed(HeadlessApp& app, std::string_view what, bool quoteAlert = true) {
  app.holdAlerts();
  app.loop().runPending();  // alerts are shown on the next turn
  std::string alert = app.takeAlert();
  if (!quoteAlert) alert.clear();
  fmt::print(stderr, "ombrel-cli: {}{}{}\n", what, alert.empty() ? "" : ": ", alert);
  return kExitFailure;
}

int send(HeadlessApp& app, const Options& options, std::chrono::seconds length) {
  auto& delegate = MainAppDelegate::shared();
  // What arrives meanwhile is kept, unplayed, for the next `receive`.
  delegate.setPlaysIncoming(false);
  app.launch();
  if (!app.runUntil([&] { return delegate.initialized.load(); }, kStartLimit))
    return failed(app, "the application did not finish starting");
  if (!NetworkClient::username()) {
    fmt::print(stderr, "ombrel-cli: this profile has no account yet (run setup first)\n");
    return kExitFailure;
  }
  // The launch's alert said why; pressing the button would only say it again.
  if (NetworkClient::passwordUnreadable()) return failed(app, "the message was not sent");
  MessageAudioController* coordinator = delegate.messageAudioController();
  if (!coordinator) return failed(app, "no recording is possible in this profile");

  const Contact recipient = recipientFor(options.to);
  MainAppDelegate::setCurrentRecipient(&recipient, true);

  std::optional<std::string> sentID;
  bool refused = false, unconfirmed = false, accountRefused = false;
  ObserverSet observers;
  observers.add(std::string(kQuarnelJobSubmitted), [&](const Notification& n) {
    if (auto* op = n.objectAs<std::shared_ptr<SubmitJobOperation>>()) sentID = (*op)->activeJobID();
  });
  observers.add(std::string(kQuarnelJobSubmitFailed), [&](const Notification& n) {
    refused = true;
    if (auto* op = n.objectAs<std::shared_ptr<SubmitJobOperation>>()) {
      unconfirmed = (*op)->state() == SubmitJobOperation::kNoAnswer && (*op)->bodySentWhole();
      accountRefused = (*op)->state() == SubmitJobOperation::kAccountRefused;
    }
  });

  // Pressed: the recording and its upload start; the file plays into the microphone from
  // its beginning.
  if (!coordinator->startRecordingWithLocation(std::nullopt))
    return failed(app, "recording could not start");
  // Kept here: the coordinator lets go of its upload once the recording stops.
  const std::shared_ptr<SubmitJobOperation> upload = coordinator->activeSubmitOp();
  app.audio().restartInput();
  // Held until the file has been spoken (or the recorder stopped on its own at its limit).
  app.runUntil(
      [&] { return app.audio().inputFinished() || !coordinator->isRecording() || refused; },
      length + kStartLimit);
  if (app.interrupted()) return failed(app, "interrupted");
  // Released.
  const auto releasedMs = wallMs();
  coordinator->stopRecording();

  // A refusal's alert goes into the failure line.
  app.holdAlerts();
  app.runUntil([&] { return sentID || refused; }, std::chrono::seconds(options.timeoutSeconds));
  if (!sentID && !refused && !app.interrupted()) {
    // Out of time: the upload ends now and tells how, so this line and its alert agree (a
    // message the service already took is reported as sent).
    if (upload && upload->isExecuting()) {
      upload->cancel();
      app.runUntil([&] { return sentID || refused; }, kVerdictLimit);
    }
  }
  if (!sentID) {
    // Sent whole but unanswered: probably delivered; sending it again may duplicate it.
    if (!refused && upload && upload->bodySentWhole()) unconfirmed = true;
    if (unconfirmed) return failed(app, "the message was sent but not confirmed by the service");
    if (accountRefused)
      return failed(app,
                    fmt::format("the message was not sent: {}",
                                refusedAccountText(NetworkClient::username().value_or("?"))),
                    /*quoteAlert=*/false);
    if (refused) return failed(app, "the message was not sent");
    if (app.interrupted()) return failed(app, "interrupted");
    return failed(app, fmt::format("no answer from the service within {} s (--timeout)",
                                   options.timeoutSeconds));
  }
  // Said only of a message that went: a failure is one line, its reason.
  fmt::print(stderr, "ombrel-cli: released at {} ms since 1970\n", releasedMs);
  fmt::print("{}\n", sentID->empty() ? "(no message ID)" : *sentID);
  return 0;
}

}  // namespace

int runSend(const Options& options) {
  std::string whyNot = "no sample rate";
  auto sound = platform::audio::wav::readFile(options.file, &whyNot);
  if (!sound || sound->sampleRate <= 0) {
    fmt::print(stderr, "ombrel-cli: cannot read the sound file {}: {}\n", options.file.string(),
               whyNot);
    return kExitFailure;
  }
  if (sound->samples.empty()) {
    fmt::print(stderr, "ombrel-cli: the sound file {} holds no samples: nothing to send\n",
               options.file.string());
    return kExitFailure;
  }
  const auto length =
      std::chrono::seconds(1 + static_cast<long long>(sound->samples.size()) / sound->sampleRate);
  sound.reset();
  if (!serviceReachable()) return kExitFailure;

  std::unique_ptr<HeadlessApp> app;
  try {
    app = std::make_unique<HeadlessApp>(
        options.confirm, platform::audio::FileAudioBackend::Options{.inputWav = options.file});
  } catch (const std::exception& e) {  // the file went away or changed meanwhile
    fmt::print(stderr, "ombrel-cli: {}\n", e.what());
    return kExitFailure;
  }
  return send(*app, options, length);
}

}  // namespace qn::cli
