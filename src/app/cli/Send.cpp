// send: the talk button held for as long as a WAV file lasts, with that file as the
// microphone, through the coordinator and the streamed upload, as a user would. The button
// is let go where the countdown would end a held one, or at the first SIGINT or SIGTERM;
// only a second one stops the upload.
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "Classes/AccountRefusal.h"
#include "Classes/Contact.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/SubmitJobOperation.h"
#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "app/cli/ServiceCheck.h"
#include "app/cli/SoundFileHeader.h"
#include "codec/EncodedStream.h"
#include "platform/Clock.h"
#include "platform/audio/InputSources.h"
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

// Why the talk button was released before the end of the file.
enum class CutShort { No, Interrupted, AtLimit };

struct Release {
  CutShort why;
  std::int64_t releasedMs;  // wall clock, ms since 1970
};

// What the recorded stream holds, in seconds (a frame is 20 ms).
double recordedSeconds(const SubmitJobOperation& upload) {
  const auto stream = upload.activeDataBuffer()->buffer();
  return codec::frameCount(stream) * codec::kFrameSamples /
         static_cast<double>(codec::kDefaultSampleRate);
}

double seconds(std::chrono::milliseconds d) {
  return std::chrono::duration<double>(d).count();
}

// Holds the talk button until the file has been spoken, the recorder stopped on its own or
// the upload failed; or until the countdown that ends a held button ran out, or the first
// interruption, which lets go of it. Then releases it, saying why when the file was cut.
Release holdTheButton(HeadlessApp& app, MessageAudioController& coordinator,
                      const bool& uploadFailed, const std::filesystem::path& file) {
  const auto limit = FirstViewController::recordingLimit();
  const bool spoken = app.runUntil(
      [&] { return app.audio().inputFinished() || !coordinator.isRecording() || uploadFailed; },
      limit);
  const CutShort cut = app.interrupted() ? CutShort::Interrupted
                       : spoken          ? CutShort::No
                                         : CutShort::AtLimit;
  const auto releasedMs = wallMs();
  coordinator.stopRecording();
  if (cut == CutShort::Interrupted)
    fmt::print(stderr,
               "ombrel-cli: interrupted: the talk button is released and what was recorded is "
               "sent (interrupt again to stop the upload)\n");
  if (cut == CutShort::AtLimit)
    fmt::print(stderr,
               "ombrel-cli: the recording limit of {:g} s was reached before the end of {}: the "
               "recording ends there\n",
               seconds(limit), file.string());
  return {cut, releasedMs};
}

int send(HeadlessApp& app, const Options& options, double fileSeconds) {
  auto& delegate = MainAppDelegate::shared();
  // What arrives meanwhile is kept, unplayed, for the next `receive`.
  delegate.setPlaysIncoming(false);
  app.launch();
  if (!app.runUntil([&] { return delegate.initialized.load(); }, kStartLimit))
    return failed(app, app.interrupted() ? "interrupted before the recording started: nothing "
                                           "was sent"
                                         : "the application did not finish starting");
  if (!NetworkClient::username()) {
    fmt::print(stderr, "ombrel-cli: this profile has no account yet (run setup first)\n");
    return kExitFailure;
  }
  // The launch's alert said why; pressing the button would only say it again.
  if (NetworkClient::passwordUnreadable()) return failed(app, "the message was not sent");
  if (passwordMissing())
    return failed(app,
                  "the message was not sent: " + missingPasswordText(*NetworkClient::username()));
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
  const Release cut = holdTheButton(app, *coordinator, refused, options.file);

  // A refusal's alert goes into the failure line. Only a second interruption stops the
  // upload.
  app.holdAlerts();
  app.runUntil([&] { return sentID || refused; }, std::chrono::seconds(options.timeoutSeconds), 2);
  const bool stopped = !sentID && !refused && app.interruptions() >= 2;
  if (!sentID && !refused) {
    // Out of time or stopped: the upload ends now and tells how, so this line and its alert
    // agree (a message the service already took is reported as sent).
    if (upload && !upload->isFinished()) {
      upload->cancel();
      app.runUntil([&] { return sentID || refused; }, kVerdictLimit, 3);
    }
  }
  if (!sentID) {
    const bool sentWhole = upload && upload->bodySentWhole();
    // The alert of the stopped upload would contradict this line ("Your message was
    // sent..."): the line says it all.
    if (stopped)
      return failed(app,
                    sentWhole ? fmt::format("interrupted again: the upload was stopped after the "
                                            "whole recording ({:.2f} s) went out, before the "
                                            "service confirmed it: the service may hold the "
                                            "message",
                                            recordedSeconds(*upload))
                              : "interrupted again: the upload was stopped before the "
                                "recording went out whole: the message was not sent",
                    /*quoteAlert=*/false);
    // Sent whole but unanswered: probably delivered; sending it again may duplicate it.
    if (!refused && sentWhole) unconfirmed = true;
    if (unconfirmed) return failed(app, "the message was sent but not confirmed by the service");
    if (accountRefused) {
      // One refusal may pass (the next upload may well go): only a refusal that has lasted
      // speaks of the account.
      const std::string name = NetworkClient::username().value_or("?");
      return failed(app,
                    AccountRefusal::confirmed(name)
                        ? "the message was not sent: " + refusedAccountText(name)
                        : fmt::format("the service refused this upload (account {}): the "
                                      "message was not sent",
                                      name),
                    /*quoteAlert=*/false);
    }
    if (refused) return failed(app, "the message was not sent");
    return failed(app, fmt::format("no answer from the service within {} s (--timeout)",
                                   options.timeoutSeconds));
  }
  if (cut.why != CutShort::No && upload)
    fmt::print(stderr, "ombrel-cli: sent {:.2f} s of the {:.2f} s in {}\n",
               recordedSeconds(*upload), fileSeconds, options.file.string());
  // Said only of a message that went: a failure is one line, its reason.
  fmt::print(stderr, "ombrel-cli: released at {} ms since 1970\n", cut.releasedMs);
  fmt::print("{}\n", sentID->empty() ? "(no message ID)" : *sentID);
  // Out now: a signal after the application has ended ends the process at once.
  std::fflush(stdout);
  return 0;
}

}  // namespace

int runSend(const Options& options) {
  namespace audio = platform::audio;
  std::string whyNot;
  auto sound = audio::wav::Reader::open(options.file, &whyNot);
  auto cannotRead = [&](const std::string& why) {
    fmt::print(stderr, "ombrel-cli: cannot read the sound file {}: {}\n", options.file.string(),
               why);
    return kExitFailure;
  };
  const auto header = SoundFileHeader::read(options.file);
  if (!sound) {
    // The decoder refuses a rate it cannot hold in words of its own ("SF_INFO struct
    // incomplete"): the header's rate says what is wrong.
    if (auto why = header ? header->rateProblem() : std::nullopt) {
      fmt::print(stderr, "ombrel-cli: cannot send the sound file {}: {}\n", options.file.string(),
                 *why);
      return kExitFailure;
    }
    return cannotRead(whyNot);
  }
  if (auto why = audio::unusableSpeechRate(sound->sampleRate())) {
    fmt::print(stderr, "ombrel-cli: cannot send the sound file {}: {}\n", options.file.string(),
               *why);
    return kExitFailure;
  }
  std::int16_t first = 0;
  if (sound->read(std::span(&first, 1)) == 0) {
    if (!sound->error().empty()) return cannotRead(sound->error());
    fmt::print(stderr, "ombrel-cli: the sound file {} holds no samples: nothing to send\n",
               options.file.string());
    return kExitFailure;
  }
  const double length = static_cast<double>(sound->length()) / sound->sampleRate();
  sound.reset();
  // Sent all the same: what it holds may be all there is to say.
  if (auto early = header ? header->endsEarly() : std::nullopt)
    fmt::print(stderr, "ombrel-cli: the sound file {} {}: what it holds is sent\n",
               options.file.string(), *early);
  if (!serviceReachable()) return kExitFailure;

  std::unique_ptr<HeadlessApp> app;
  try {
    app = std::make_unique<HeadlessApp>(options.confirm,
                                        audio::FileAudioBackend::Options{.inputWav = options.file});
  } catch (const std::exception& e) {  // the file went away or changed meanwhile
    fmt::print(stderr, "ombrel-cli: {}\n", e.what());
    return kExitFailure;
  }
  return send(*app, options, length);
}

}  // namespace qn::cli
