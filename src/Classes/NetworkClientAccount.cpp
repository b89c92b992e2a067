// Alerts, online checks and the account's credentials.
#include "Classes/NetworkClient.h"

#include "Classes/UserDefaultsKeys.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
// Titles and buttons are looked up in the "Localizable" table with the English word as both key
// and default. The tag is kept on the alert so it can be withdrawn later. Off the main thread, a
// copy of the alert is posted there and the function returns without waiting for it to appear.
void showOneButtonAlert(std::string title, const std::string& msg, std::string button,
                        const std::string& tag = {}) {
  Alert alert{
      localized(title, title, "Localizable"), msg, {localized(button, button, "Localizable")}, 0};
  alert.tag = tag;
  if (!isMainThread()) {
    // A caller on the wrong thread still gets its alert, on the main thread where it belongs.
    runOnMainThread([alert] { AlertPresenter::shared().show(alert); });
    return;
  }
  AlertPresenter::shared().show(std::move(alert));
}
}  // namespace

void NetworkClient::showAlertWithMsg(const std::string& msg, const std::string& tag) {
  showOneButtonAlert("Alert", msg, "Continue", tag);
}

void NetworkClient::showAlertWithMsgMainThread(const std::string& msg) {
  // Passing wait=true makes the calling thread block until the posted block has run, so the alert
  // is up before the caller goes on.
  runOnMainThread([msg] { showAlertWithMsg(msg); }, /*wait=*/true);
}

void NetworkClient::showHintWithMsg(const std::string& msg) {
  showOneButtonAlert("Hint", msg, "OK");
}

Reachability& NetworkClient::reachability() {
  // call_once starts the notifier exactly once, even when several threads ask first; every later
  // call just returns the shared instance.
  static std::once_flag once;
  std::call_once(once, [] { Reachability::shared().startNotifier(); });
  return Reachability::shared();
}

bool NetworkClient::isOnline() {
  return reachability().isOnline();
}

bool NetworkClient::checkOnlineWithAlert() {
  if (isOnline()) return true;
  showAlertWithMsgMainThread(
      localized("alert-client-notonline",
                "Sorry, this operation requires Internet access, which is not "
                "currently available."));
  return false;
}

// The checks run in a fixed order: online, terms accepted, password readable, user name stored.
// The first one that fails shows its own alert and returns false, so one call shows at most one
// alert.
bool NetworkClient::checkOnlineAndRegistered() {
  if (!checkOnlineWithAlert()) return false;
  auto& defaults = UserDefaults::standard();
  if (!defaults.boolForKey(kTermsAcceptedKey)) {
    showAlertWithMsgMainThread(
        localized("alert-client-notos",
                  "You can't complete this operation until you accept the Terms and Conditions."));
    Analytics::shared().event("setup", "alert", "acceptterms");
    return false;
  }
  if (auto problem = passwordProblem()) {
    showAlertWithMsgMainThread(keychainUnavailableText(*problem));
    return false;
  }
  // With no user name in the defaults there is no account yet, so the user is asked to retry
  // shortly rather than being told something failed.
  if (!defaults.objectForKey(kUsernameKey)) {
    Analytics::shared().event("setup", "alert", "catchingup");
    showAlertWithMsgMainThread(localized(
        "alert-client-noacct", "Please try again in a few seconds - the server is catching up."));
    return false;
  }
  return true;
}

std::optional<std::string> NetworkClient::username() {
  return UserDefaults::standard().stringForKey(kUsernameKey);
}

namespace {
struct StoredPassword {
  std::optional<std::string> value;
  std::optional<std::string> problem;  // the keychain failed, not merely lacks it
};

// Lookup order: no user name gives neither a value nor a problem; a keychain value wins; otherwise
// the defaults' copy is used; a plain NotFound gives neither. Any other keychain failure is a
// problem, with a generic reason when the keychain supplies none. Example: keychain locked but the
// defaults hold the password, so the value is returned and there is no problem.
StoredPassword storedPassword() {
  // The keychain holds it; the defaults only when the keychain could not take it.
  auto name = NetworkClient::username();
  if (!name) return {};
  auto found = Keychain::shared().find(kAccountKeychainService, *name);
  if (found.value) return {found.value};
  if (auto fallback = UserDefaults::standard().stringForKey(kPasswordKey)) return {fallback};
  if (found.status == Keychain::NotFound) return {};
  return {std::nullopt, found.problem.empty() ? "the keychain cannot be read" : found.problem};
}
}  // namespace

// Each call repeats the whole lookup, so password() and passwordProblem() can disagree if the
// keychain changes between the two calls.
std::optional<std::string> NetworkClient::password() {
  return storedPassword().value;
}

std::optional<std::string> NetworkClient::passwordProblem() {
  return storedPassword().problem;
}

std::string NetworkClient::keychainUnavailableText(std::string_view problem) {
  std::string text = localized("alert-keychain-unavailable",
                               "Ombrel cannot read the password of your account: %@. Nothing is "
                               "sent until it can be read.");
  // The reason is an argument, never part of the format.
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, problem);
  return text;
}

bool NetworkClient::storeUsername(const std::string& name, const std::string& password) {
  auto& keychain = Keychain::shared();
  int status = keychain.store(kAccountKeychainService, kKeychainUsernameAccount, name);
  // The password is stored only when the user-name entry succeeded, so status holds the first
  // failure.
  if (status == Keychain::Ok) status = keychain.store(kAccountKeychainService, name, password);
  // The password stays out of the defaults file unless the keychain failed: then the
  // defaults keep it, so the account is not lost.
  UserDefaults::standard().update([&](Dictionary& values) {
    values[std::string(kUsernameKey)] = Value(name);
    if (status == Keychain::Ok)
      values.erase(std::string(kPasswordKey));
    else
      values[std::string(kPasswordKey)] = Value(password);
  });
  log("Set new username '{}'", name);
  if (status != Keychain::Ok) {
    log("Could not store credentials in keychain, error {}", status);
    std::string text =
        localized("alert-keychain-fail", "Error storing account information in keychain (%d)");
    // Only the first "%d" is replaced, with the keychain's status written in decimal.
    if (auto at = text.find("%d"); at != std::string::npos)
      text.replace(at, 2, std::to_string(status));
    showAlertWithMsgMainThread(text);
    Analytics::shared().event("settings", "error", "keychain");
  } else {
    log("Updated credentials");
    Analytics::shared().event("settings", "updated", "keychain");
  }
  UserDefaults::standard().synchronize();
  return status == Keychain::Ok;
}

}  // namespace qn
