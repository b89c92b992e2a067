// setup and status: the set-up wizard's effects, then the product's own account creation
// and contact registration; the account, registration and conversations as stored.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "Classes/AccountRefusal.h"
#include "Classes/Contact.h"
#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/SenderName.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/RegisterContactOperation.h"
#include "app/cli/Commands.h"
#include "app/cli/HeadlessApp.h"
#include "app/cli/ServiceCheck.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn::cli {

namespace {

bool accountComplete() {
  return NetworkClient::username() && NetworkClient::password();
}

bool registered() {
  return UserDefaults::standard().objectForKey(kRegisterContactKey).has_value();
}

// Where the damaged settings went, while no set-up has made them again: until then what they
// held, the registration among it, is not known here, though the service may still hold it.
std::optional<std::filesystem::path> settingsSetAside() {
  auto& defaults = UserDefaults::standard();
  const auto aside = defaults.setAsideFile();
  std::error_code ec;
  if (defaults.boolForKey(kCompletedSetupKey) || !std::filesystem::exists(aside, ec))
    return std::nullopt;
  return aside;
}

}  // namespace

std::string diskFullText() {
  const auto dir = MainAppDelegate::applicationDocumentsDirectory();
  std::error_code ec;
  const auto space = std::filesystem::space(dir, ec);
  return fmt::format("the disk that holds {} is full ({} KB free)", dir.string(),
                     ec ? 0 : space.available / 1024);
}

std::optional<std::string> storeProblem() {
  auto& delegate = MainAppDelegate::shared();
  const auto& error = delegate.storeOpenError();
  if (delegate.managedObjectContext() && !error) return std::nullopt;
  if (error && error->code == store::StoreError::kOutOfSpace) return diskFullText();
  return fmt::format("the message store {} cannot be opened{}{} (left as it is)",
                     MainAppDelegate::storeFile().string(), error ? ": " : "",
                     error ? error->description : "");
}

int runSetup(const Options& options) {
  if (!serviceReachable()) return kExitFailure;
  HeadlessApp app(options.confirm);
  // The one place the command line replaces an account: the user asked for a set-up, and the
  // account can no longer sign in (its password is gone, or the service has refused it for
  // as long as the app waits before it asks). Erased before the launch, which then makes the
  // new one as it makes a first. A refusal not yet confirmed keeps the account and changes
  // nothing: it may pass.
  if (const auto name = NetworkClient::username()) {
    if (passwordMissing()) {
      fmt::print(stderr,
                 "ombrel-cli: the password of the account {} is missing: making a new one\n",
                 *name);
      MainAppDelegate::eraseAccount(*name);
    } else if (checkAccount() == AccountCheck::Refused) {
      if (!AccountRefusal::confirmed(*name)) {
        fmt::print(stderr, "ombrel-cli: set-up did not finish: {}\n", refusedAccountText(*name));
        return kExitFailure;
      }
      fmt::print(stderr,
                 "ombrel-cli: the service has refused the account {} for over ten minutes: "
                 "making a new one\n",
                 *name);
      MainAppDelegate::eraseAccount(*name);
      AccountRefusal::reset();
    }
  }
  app.launch();
  if (MainAppDelegate::shared().waitsForKeychain()) {
    fmt::print(stderr, "ombrel-cli: set-up did not finish: {}\n",
               NetworkClient::passwordProblem().value_or("the keychain cannot be read"));
    return kExitFailure;
  }

  // What the wizard stores: the terms accepted, then the own contact and the finished set-up.
  auto& defaults = UserDefaults::standard();
  defaults.setBool(kTermsAcceptedKey, true);
  defaults.synchronize();
  Contact sender = Contact::initWithPrefsPrefix(kSenderPrefix);
  sender.name = cutToUtf16Units(options.name);
  if (!options.addresses.empty()) sender.addresses = options.addresses;
  sender.setPrefsForPrefix(kSenderPrefix);
  defaults.setBool(kCompletedSetupKey, true);
  defaults.setBool(kNoticeRecipientKey, false);
  // Registered again, so the set-up ends only once the service has accepted this account in
  // this run.
  defaults.removeObjectForKey(kRegisterContactKey);
  defaults.synchronize();
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));

  app.holdAlerts();  // the one that says why goes into the failure line
  const bool done = app.runUntil([] { return accountComplete() && registered(); },
                                 std::chrono::seconds(options.timeoutSeconds));
  if (!done) {
    const std::string alert = app.takeAlert();
    const std::string waited = app.interrupted()
                                   ? "interrupted"
                                   : fmt::format("waited {} s, --timeout", options.timeoutSeconds);
    fmt::print(stderr, "ombrel-cli: set-up did not finish ({}; {}){}{}\n",
               !accountComplete() ? "no account yet" : "contact not registered", waited,
               alert.empty() ? "" : ": ", alert);
    return kExitFailure;
  }
  fmt::print("{}\n", *NetworkClient::username());
  return 0;
}

int runStatus(const Options& options) {
  HeadlessApp app(options.confirm);
  app.launch();
  app.loop().runPending();
  const auto name = NetworkClient::username();
  // The stored state, as far as the service still agrees with it.
  std::string accountNote, registrationNote;
  bool isRegistered = registered();
  std::optional<std::string> unreachable;
  if (auto problem = name ? NetworkClient::passwordProblem() : std::nullopt) {
    accountNote = " (its password cannot be read: " + *problem + ")";
    // Kept, as the account is: the keychain may be readable again.
    registrationNote = " (not confirmed: the account's password cannot be read)";
  } else if (name && passwordMissing()) {
    accountNote = " (its password is missing; setup makes a new account)";
    isRegistered = false;
  } else if (name && (unreachable = serviceProblem())) {
    registrationNote = " (not confirmed: the service cannot be reached)";
  } else if (name && checkAccount() == AccountCheck::Refused) {
    accountNote = AccountRefusal::confirmed(*name)
                      ? " (refused for over ten minutes: the service no longer knows it; setup "
                        "makes a new one)"
                      : " (refused by the service this time; kept, as the refusal may pass)";
    isRegistered = false;
  }
  std::string notRegisteredNote;
  if (const auto aside = settingsSetAside())
    notRegisteredNote =
        fmt::format(" (the settings were damaged and set aside as {}; setup makes them again)",
                    aside->string());
  fmt::print("account: {}{}\n", name ? *name : "(none)", accountNote);
  fmt::print("registration: {}{}\n", isRegistered ? "registered" : "not registered",
             isRegistered ? registrationNote : notRegisteredNote);
  if (auto problem = storeProblem()) {
    // No conversations can be counted: "0" would be untrue.
    fmt::print(stderr, "ombrel-cli: {}\n", *problem);
    return kExitFailure;
  }
  auto* context = MainAppDelegate::shared().managedObjectContext();
  auto conversations =
      context->fetch(store::FetchRequest<Conversation>(store::Predicate(), {{"endTime", false}}));
  // Only what has reached this profile is counted: a message still waiting on the service
  // is not in it until receive (or the desktop app) fetches it.
  fmt::print(
      "conversations: {} (as this profile has received them; receive fetches what "
      "waits on the service)\n",
      conversations.size());
  for (auto* c : conversations) {
    auto who = c->recipient();
    fmt::print("  {} ({}): {} unplayed\n", who && who->name ? *who->name : "?",
               c->userID().value_or("-"),
               MainAppDelegate::shared().heardMessages().countNotHeard(c->unplayed()));
  }
  // What is stored is said; that the service could not confirm it is a failure, with the
  // reason send would give.
  if (unreachable) {
    std::fflush(stdout);  // after the listing, also where standard output is a pipe
    fmt::print(stderr, "ombrel-cli: {}\n", *unreachable);
    return kExitFailure;
  }
  return 0;
}

}  // namespace qn::cli
