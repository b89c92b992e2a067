// The commands of the app's own URL scheme ("ombrel://HOST/PATH"), which the desktop hands us
// at launch and while running, and the account resets behind them. Any page or program can
// open such a URL, so a command that changes the account, the recipient or the service's
// settings asks first ("No" changes nothing), and nothing but the scheme and host is logged.
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "Classes/AccountRefusal.h"
#include "Classes/CommandURL.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/QNUIConfirmation.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/GetSettingsOperation.h"
#include "Operations/InvitationResponseOperation.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/UpdateSettingsOperation.h"
#include "platform/Analytics.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

// runURLCommand compares the parsed scheme with this constant exactly, so a URL with any other
// scheme is declined before any command is looked up.
constexpr std::string_view kURLScheme = "ombrel";

// The account a "login" link names, held until the user answers its question.
struct PendingLogin {
  std::string name, password;
};
// One process-wide slot. A second login link that arrives before the first is answered overwrites
// the name and password, so a Yes given to either question logs in with the later pair, and a No
// clears whichever pair is held.
std::optional<PendingLogin>& pendingLogin() {
  static std::optional<PendingLogin> pending;
  return pending;
}

// A Yes/No question; "No" does nothing but what `onNo` does.
void confirm(const std::string& text, std::function<void()> onYes,
             std::function<void()> onNo = {}) {
  QNUIConfirmation::confirmationWithAlert(text, {}, std::move(onYes), std::move(onNo));
}

// All keys are erased in one update and then synchronized, so the removals are written out before
// a caller such as deleteAccount ends the process.
void removeDefaults(std::initializer_list<std::string_view> keys) {
  auto& defaults = UserDefaults::standard();
  defaults.update([&keys](Dictionary& values) {
    for (auto key : keys) values.erase(std::string(key));
  });
  defaults.synchronize();
}

// The settings a link asks for, each name and value decoded and encoded again, so the body
// holds exactly the pairs the user was shown.
std::optional<std::pair<std::string, std::string>> settingsFromQuery(std::string_view query) {
  // The body goes to the service and the names go into the question. For example, the pairs (a, 1)
  // and (b, 2) give a body of "a=…&b=…", with each side encoded, and names of "a, b".
  std::string body, names;
  for (const auto& [name, value] : parseQuery(query)) {
    // The service splits a pair at its first "=", which encoding leaves as it is.
    if (name.find('=') != std::string::npos) return std::nullopt;
    body += (body.empty() ? "" : "&") + NetworkClient::urlEncode(name) + "=" +
            NetworkClient::urlEncode(value);
    names += (names.empty() ? "" : ", ") + name;
  }
  // A query that yields no pairs gives nullopt, and the settings command then returns false
  // without asking anything.
  if (body.empty()) return std::nullopt;
  return std::make_pair(body, names);
}

using Command = std::function<bool(MainAppDelegate&, const CommandURL&)>;

bool login(MainAppDelegate& d, const CommandURL& url) {
  // Both the user and the password must be present and non-empty; otherwise the link is declined
  // and nothing is stored or asked.
  if (!url.user || url.user->empty() || !url.password || url.password->empty()) return false;
  // The pair is stored before the question is shown, because the Yes callback reads it back
  // through loginNewAccount.
  pendingLogin() = PendingLogin{*url.user, *url.password};
  // The question names the account: a link could come from anyone.
  confirm(
      localized("alert-relogin-prompt",
                "You are about to reset your account. This will prevent you from accessing "
                "your old account. Are you sure you want to do this?") +
          "\n\n" +
          fillFormat(localized("alert-relogin-account", "You will use the account %@."), *url.user),
      [&d] { d.loginNewAccount(); }, [] { pendingLogin().reset(); });
  // True means the link was taken. The answer comes later through the callbacks.
  return true;
}

bool resetUser(MainAppDelegate& d, const CommandURL&) {
  // Only Yes acts. deleteAccount erases the account and then ends the process.
  confirm(localized("alert-resetaccount-prompt",
                    "You are about to reset your account. This means you will lose all friends "
                    "and blocked contacts, and others will lose you as a friend as well. You "
                    "will also lose all queued messages.\n\nIf you do NOT want to do this, tap "
                    "\"No\". Resetting your account is not reversible."),
          [&d] { d.deleteAccount(); });
  return true;
}

bool invite(MainAppDelegate& d, const CommandURL& url) {
  const std::string code = url.pathArgument();
  // An invite link with no path argument is declined.
  if (code.empty()) return false;
  if (!InvitationResponseOperation::isValidInviteCode(code)) {
    log("Ignoring a malformed invitation code");
    return false;
  }
  // The code is kept even before the launch finishes. sendInvitationResponse empties this field
  // when it takes the code, so the code is sent at most once.
  d.inviteCode = code;
  // Before the launch has finished, the first sender registration sends it.
  if (d.initialized) d.sendInvitationResponse();
  return true;
}

bool contact(MainAppDelegate& d, const CommandURL& url) {
  const std::string text = url.pathArgument();
  if (text.empty()) return false;
  // The link text serves as both the name and the only address. The callbacks capture the contact
  // by value, so it outlives this call.
  Contact c;
  c.name = text;
  c.addresses = {text};
  // The next message goes to whoever the link names: the user says so first.
  confirm(fillFormat(localized("alert-contact-url-prompt",
                               "Send your next messages to %@? A link asks to make it your "
                               "recipient."),
                     text),
          [&d, c] {
            log("Resolving a contact from a link");
            // There may be no tab bar yet. In that case no overlay is shown, but the resolution is
            // still posted.
            auto tabs = d.tabBarController();
            if (tabs) QNUIUtils::fadeInOverlay(tabs->view());
            // One turn later, so the overlay is drawn first.
            RunLoop::main().post([&d, c] { d.resolveContact(c); });
          });
  return true;
}

bool reset(MainAppDelegate& d, const CommandURL&) {
  // Yes only clears the stored timestamps and flags listed in resetTimestamps; nothing is sent to
  // the service.
  confirm(localized("Reset timestamps?", "Reset timestamps?", "Localizable"),
          [&d] { d.resetTimestamps(); });
  return true;
}

bool resetDemo(MainAppDelegate& d, const CommandURL&) {
  confirm(localized("Reset for demo?", "Reset for demo?", "Localizable"),
          [&d] { d.resetForDemo(); });
  return true;
}

bool restore(MainAppDelegate& d, const CommandURL&) {
  confirm(localized("alert-backup-restore-prompt",
                    "Restore database? This may result in loss of data since your last "
                    "update.\n\nIf successful, app will exit."),
          [&d] { d.restoreDatabase(); });
  return true;
}

bool ads(MainAppDelegate&, const CommandURL& url) {
  const std::string text = url.pathArgument();
  if (text.empty()) return false;
  // Read as a leading integer; anything else counts as 0.
  long long value = 0;
  try {
    // std::stoll reads a leading integer: "12" gives 12 and "3x" gives 3. Text with no leading
    // digits, or a number out of range, throws, and the value stays 0.
    value = std::stoll(text);
  } catch (const std::exception&) {
  }
  UserDefaults::standard().setInteger(kDebugForceAdsKey, value);
  log("Force ads: {}", value);
  return true;
}

bool settings(MainAppDelegate&, const CommandURL& url) {
  // A query that settingsFromQuery rejects makes the link decline without a question.
  auto asked = settingsFromQuery(url.query);
  if (!asked) return false;
  confirm(fillFormat(localized("alert-settings-url-prompt",
                               "A link asks to change your account settings (%@). Change them?"),
                     asked->second),
          [body = asked->first] {
            // On the network queue: the request must not hold the main thread.
            networkOpQueue().addOperation(std::make_shared<UpdateSettingsOperation>(body));
          });
  return true;
}

const std::unordered_map<std::string, Command>& commands() {
  // Built once, on first use. Hosts are matched exactly and with case: "join" and "contact" run
  // the same command, while "Login" finds nothing.
  static const std::unordered_map<std::string, Command> table{
      {"login", login},  {"resetuser", resetUser}, {"invite", invite},       {"contact", contact},
      {"join", contact}, {"reset", reset},         {"resetdemo", resetDemo}, {"restore", restore},
      {"ads", ads},      {"settings", settings}};
  return table;
}

}  // namespace

bool MainAppDelegate::runURLCommand(const std::string& text) {
  QN_CHECK_MAIN_THREAD();
  const auto url = parseCommandURL(text);
  if (!url || url->scheme != kURLScheme) return false;
  const auto command = commands().find(url->host);
  // An unknown host gives false; otherwise the result is whatever the command returns.
  return command != commands().end() && command->second(*this, *url);
}

void MainAppDelegate::sendInvitationResponse() {
  QN_CHECK_MAIN_THREAD();
  if (!inviteCode) return;
  // The field is emptied before the question is shown, so a later call finds nothing. A No
  // therefore drops the code rather than keeping it for another try.
  const std::string code = std::exchange(inviteCode, std::nullopt).value();
  // Only the wording depends on this test: "ab_cd" gets the validation question and "abcd" the
  // invitation question. Either way, the same operation is queued.
  const bool validation = code.find('_') != std::string::npos;
  // A link is enough to reach here: the user accepts before anything is sent.
  confirm(validation ? localized("alert-validation-url-prompt",
                                 "Confirm your address with this validation link?")
                     : localized("alert-invite-url-prompt", "Accept this invitation?"),
          [code] {
            Analytics::shared().event("rsvp", "sent");
            networkOpQueue().addOperation(std::make_shared<InvitationResponseOperation>(code));
          });
}

void MainAppDelegate::loginNewAccount() {
  QN_CHECK_MAIN_THREAD();
  // Taking the pair out of the slot makes a repeated Yes do nothing.
  auto pending = std::exchange(pendingLogin(), std::nullopt);
  if (!pending) return;
  NetworkClient::storeUsername(pending->name, pending->password);
  // Clears the fetch timestamps and the completed set-up flag, so the next fetches for the new
  // account start with none of them stored.
  resetTimestamps();
  Analytics::shared().event("account", "relogin");
}

void MainAppDelegate::eraseAccount(const std::optional<std::string>& name) {
  auto& keychain = Keychain::shared();
  // The username entry is always removed. A password entry is removed only when a name is given,
  // under that name.
  keychain.remove(kAccountKeychainService, kKeychainUsernameAccount);
  if (name) keychain.remove(kAccountKeychainService, *name);
  removeDefaults({kUsernameKey, kPasswordKey, kLastFetchTimestampKey, kInitialFetchTimestampKey,
                  kFetchContactsTimestampKey, kRegisterContactKey});
}

void MainAppDelegate::accountRefused(const std::string& name) {
  QN_CHECK_MAIN_THREAD();
  if (NetworkClient::username() != name) return;  // replaced meanwhile
  // When asksForNewAccount_ is false, the refusal is only logged and the account stays in place.
  if (!asksForNewAccount_) {
    log("The service keeps refusing account '{}'; it is kept until the set-up makes a new one",
        name);
    return;
  }
  Analytics::shared().event("account", "error", "refused");
  // New Account replaces the account. Cancel resets AccountRefusal, so the refusal is counted
  // again from the start.
  QNUIConfirmation::confirmationWithAlert(
      localized("alert-account-refused-prompt",
                "The Ombrel service has refused your account for more than ten minutes. It may "
                "have lost it, or it may be having trouble.\n\nMake a new account? Your friends "
                "will see you as a new contact, and messages to your old account will not reach "
                "you."),
      {}, [this, name] { makeNewAccount(name); },
      [name] {
        log("Account '{}' is kept: the refusal is checked again", name);
        AccountRefusal::reset();
      },
      localized("alert-account-refused-new", "New Account"),
      localized("Cancel", "Cancel", "Localizable"));
}

void MainAppDelegate::accountPasswordMissing(const std::string& name) {
  QN_CHECK_MAIN_THREAD();
  // std::exchange returns the previous flag, so only the first call gets past this line while the
  // flag stays set.
  if (std::exchange(passwordQuestionAsked_, true)) return;  // once while it lasts
  log("No password for account '{}' in the keychain: the account is kept until the user "
      "decides",
      name);
  // The log line above is written even when no question follows.
  if (!asksForNewAccount_) return;
  Analytics::shared().event("account", "error", "nopassword");
  QNUIConfirmation::confirmationWithAlert(
      localized("alert-account-nopassword-prompt",
                "The password of your Ombrel account could not be found in the keychain.\n\n"
                "Make a new account? Your friends will see you as a new contact, and messages to "
                "your old account will not reach you. Cancel keeps the account: once its "
                "password is back in the keychain, Ombrel uses it again."),
      {}, [this, name] { makeNewAccount(name); },
      [name] { log("Account '{}' is kept without its password", name); },
      localized("alert-account-refused-new", "New Account"),
      localized("Cancel", "Cancel", "Localizable"));
}

void MainAppDelegate::makeNewAccount(const std::string& name) {
  QN_CHECK_MAIN_THREAD();
  // The question is answered later, so this check is made again: if the account changed meanwhile,
  // nothing is erased or created.
  if (NetworkClient::username() != name) return;
  log("Account '{}' is replaced by a new one", name);
  eraseAccount(name);
  AccountRefusal::reset();
  // Clearing this keeps applicationDidBecomeActive from trying to restore the old account.
  passwordMissing_ = false;
  // The creation is queued on the network queue. If this build installed no factory, the step is
  // skipped with a log line.
  queueCollaborator(collaborators_.makeCreateAccountOperation, "account creation");
  Analytics::shared().event("account", "create");
  registerSender();  // the own contact, under the new account
}

void MainAppDelegate::deleteAccount() {
  QN_CHECK_MAIN_THREAD();
  // The name is read before eraseAccount removes kUsernameKey, so that the keychain entry under it
  // can still be found.
  eraseAccount(UserDefaults::standard().stringForKey(kUsernameKey));
  log("Account erased");
  Analytics::shared().event("account", "relogin");
  // The process ends right after the erase. Nothing that follows the confirmation runs in this
  // process.
  exitProcess(0);
}

void MainAppDelegate::resetTimestamps() {
  removeDefaults({kLastFetchTimestampKey, kInitialFetchTimestampKey, kFetchContactsTimestampKey,
                  kRegisterContactKey, kSelectedConversationKey, kLastUpdateSettingsKey,
                  kCompletedSetupKey});
}

void MainAppDelegate::resetForDemo() {
  QN_CHECK_MAIN_THREAD();
  auto& defaults = UserDefaults::standard();
  // The removals and the rating-prompt values are made in one update, and the result is
  // synchronized afterwards.
  defaults.update([](Dictionary& values) {
    for (auto key :
         {kSelectedConversationKey, kCompletedSetupKey, kNoticeLocationKey, kTermsAcceptedKey,
          kNoticeRecipientKey, kNoticeFriendKey, kNoticePushFailKey, kReceivedMessageKey,
          kReceivedLocationKey, kNoticePublicGroupsKey, kRecipientUserIDKey, kSenderNameKey})
      values.erase(std::string(key));
    // The rating prompt counts this as a long-used install.
    values["kStarnudgeLaunchDate"] = Value(1.0);
    values["kStarnudgeLaunchCount"] = Value(100LL);
    values["kStarnudgeRatedCurrentVersion"] = Value(false);
    values["kStarnudgeDeclinedToRate"] = Value(false);
  });
  defaults.synchronize();
}

}  // namespace qn
