// The delegate's start-up: the first stage (defaults, the connection alert, the migration
// test), the second stage (store, analytics, screens, account, observers, set-up wizard or
// interrupted-upload alert, settings check), the first-run defaults and the restore of the
// account from the keychain.
#include <algorithm>
#include <chrono>
#include <set>

#include "Application/LaunchInterfaces.h"
#include "Classes/AccountRefusal.h"
#include "Classes/Bundle.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/UnsavedSentMessages.h"
#include "Operations/UploadMark.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/SystemEvents.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Window.h"

namespace qn {

namespace {

constexpr std::string_view kVanityHackKey = "friends.vanity.hack";
constexpr int kMediumPrivacy = 3;
// Nothing posts it on Linux (the locale is read at start); observed for a desktop that will.
constexpr std::string_view kCurrentLocaleDidChangeNotification = "CurrentLocaleDidChange";

std::optional<std::string> nonEmpty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

// A keychain value that counts: found, without an error, and not empty. `problem` when the
// keychain answered with an error other than "not found" (locked, not running, damaged).
struct KeychainRead {
  std::optional<std::string> value;
  std::optional<std::string> problem;
};

// Whether a run cut off while uploads were under way may have lost a message from the
// history. One the service had not accepted may not have reached it; one it had accepted is
// lost only when neither the store nor the folder of kept sent messages holds it (reading the
// folder puts in place what the cut-off run was writing there).
bool cutOffUploadsLostAMessage(store::ObjectContext* context) {
  const auto left = UploadMark::takeLeftOver();
  if (left.unaccepted) return true;
  if (left.acceptedIDs.empty()) return false;
  std::set<std::string> kept;
  for (const auto& k : UnsavedSentMessages(UnsavedSentMessages::profileFolder()).kept())
    kept.insert(k.message.messageID);
  return std::any_of(left.acceptedIDs.begin(), left.acceptedIDs.end(), [&](const auto& id) {
    return !kept.count(id) && !(context && MainAppDelegate::fetchMessageByID(id, *context));
  });
}

KeychainRead keychainValue(std::string_view account) {
  auto found = Keychain::shared().find(kAccountKeychainService, account);
  if (found.status == Keychain::Ok) return {nonEmpty(found.value)};
  if (found.status == Keychain::NotFound) return {};
  log("The keychain could not be read (error {}): {}", found.status, found.problem);
  return {std::nullopt, found.problem.empty() ? "the keychain cannot be read" : found.problem};
}

}  // namespace

// The set-up and every setting start again from nothing: the user hears why, once.
void MainAppDelegate::tellSetAsideDefaults() {
  const auto aside = UserDefaults::standard().takeSetAside();
  if (!aside) return;
  std::string text = localized("alert-defaults-setaside",
                               "Ombrel's settings file was damaged. It has been set aside as %@, "
                               "and Ombrel starts with its default settings.");
  // The path is an argument, never part of the format.
  if (auto at = text.find("%@"); at != std::string::npos) text.replace(at, 2, aside->string());
  NetworkClient::showAlertWithMsg(text);
}

bool MainAppDelegate::didFinishLaunchingWithOptions(const LaunchOptions& options) {
  QN_CHECK_MAIN_THREAD();
  initialized = false;
  tabBarController_.reset();
  window_ = ui::Window::make();
  bool answer = true;
  if (options.url) {
    // Handled before anything else so that an invitation code it carries is in place
    // before the defaults and the account are looked at.
    openURL(*options.url);
    answer = false;
  }
  setDefaults();
  tellSetAsideDefaults();
  active = true;
  reachabilityChanged();
  if (!doesStoreRequireMigration()) {
    _didFinishLaunchingWithOptions(options);
    return answer;
  }
  loadingView_ = loadLoadingView();
  window_->addSubview(loadingView_);
  window_->makeKeyAndVisible();
  std::error_code ignored;
  std::filesystem::remove(applicationDocumentsDirectory() / "Ombrel.sqlite.new", ignored);
  // One turn later, so the loading view is drawn before the store migrates.
  RunLoop::main().post([this, options] {
    _didFinishLaunchingWithOptions(options);
    // The application became active meanwhile (the launch also waits when it cannot read the
    // store to tell whether it must migrate, as on a full disk): the coordinator made since
    // missed it.
    if (messageAudioController_ && Application::shared().state() == Application::State::Active)
      messageAudioController_->appDidBecomeActive({});
  });
  return answer;
}

void MainAppDelegate::_didFinishLaunchingWithOptions(const LaunchOptions& options) {
  QN_CHECK_MAIN_THREAD();
  managedObjectContext();  // opens, and when needed migrates, the store
  if (!persistentStoreCoordinator()->hasStore()) scheduleStoreRetry();

  auto& config = Config::shared();
  Analytics::shared().start(config.get("analytics_tracking_id"),
                            applicationDocumentsDirectory() / "analytics.jsonl",
                            static_cast<double>(config.getInt("analytics_sample_rate", 25)));

  tabBarController_ = loadTabController();
  if (!tabBarController_) {
    // Without the screens nothing else can run; a launch that half-works would wait for
    // ever with no sign of why.
    log("Warning! Could not load myNib file.");
    exitProcess(1);
    return;
  }
  runCollaborator(collaborators_.setSpeexParams, "voice changer");
  makeMessageAudioController();

  restoreAccount();
  if (options.remoteNotification)
    Application::shared().deliverRemoteNotification(*options.remoteNotification);
  Application::shared().registerForRemoteNotifications(
      kRemoteNotificationBadge | kRemoteNotificationSound | kRemoteNotificationAlert);
  registerObservers();
  showRootScreen();

  auto& defaults = UserDefaults::standard();
  if (!defaults.boolForKey(kCompletedSetupKey) || !defaults.boolForKey(kTermsAcceptedKey)) {
    runCollaborator(collaborators_.presentSetupWizard, "set-up wizard");
  } else if (cutOffUploadsLostAMessage(managedObjectContext()) ||
             defaults.integerForKey(kSubmitCountKey) != 0) {
    // The count is what earlier versions kept; it is read once more and goes.
    defaults.removeObjectForKey(kSubmitCountKey);
    NetworkClient::showAlertWithMsg(localized(
        "alert-jobsubmit-prevfailed",
        "Previously, you exited the app while one or more messages were being sent. These "
        "messages may not have made it to their recipient."));
    Analytics::shared().event("submit", "alert", "interrupted");
  }
  if (!defaults.boolForKey(kVanityHackKey) && defaults.boolForKey(kTermsAcceptedKey)) {
    updateFriendsVanityHack();
    defaults.removeObjectForKey(kFetchContactsTimestampKey);
    defaults.setBool(kVanityHackKey, true);
  }
  runCollaborator(collaborators_.checkForNewSettings, "remote settings");
  initialized = true;
  log("{} {} starting", kProductName, bundleVersion());
  runCollaborator(collaborators_.ratingPromptLaunched, "rating prompt");
  window_->makeKeyAndVisible();
}

void MainAppDelegate::setAudioBackend(std::shared_ptr<platform::audio::AudioBackend> backend) {
  messageAudioController_.reset();  // it records and plays on the old devices
  audioBackend_ = std::move(backend);
}

void MainAppDelegate::makeMessageAudioController() {
  messageAudioController_.reset();
  auto* context = managedObjectContext();
  if (!audioBackend_ || !context) {
    log("No {}: recording and playback are off", audioBackend_ ? "message store" : "audio devices");
    return;
  }
  messageAudioController_ =
      std::make_shared<MessageAudioController>(*audioBackend_, networkOpQueue(), *context);
  messageAudioController_->setPlaysIncoming(playsIncoming_);
  messageAudioController_->setHeedsFloods(heedsFloods_);
}

void MainAppDelegate::registerObservers() {
  observers_.clear();  // once per launch
  auto registerAgain = [this](const Notification&) { registerSender(); };
  observers_.add(std::string(kQuarnelSenderChanged), registerAgain);
  observers_.add(std::string(kCurrentLocaleDidChangeNotification),
                 [this](const Notification&) { languageChanged(); });
  observers_.add(std::string(kSystemTimeZoneDidChangeNotification), registerAgain);
  observers_.add(std::string(kQuarnelSocialNetworkConnected), registerAgain);
  observers_.add(std::string(kQuarnelSocialNetworkDisconnected), registerAgain);
  observeIncomingMessages();
  observers_.add(std::string(kReachabilityChangedNotification),
                 [this](const Notification&) { reachabilityChanged(); });
  observers_.add(std::string(kQuarnelBadgeCountUpdated),
                 [this](const Notification& n) { badgeCountUpdated(n); });
  observers_.add(std::string(kAccountRefusedNotification), [this](const Notification& n) {
    if (const auto* name = n.objectAs<std::string>()) accountRefused(*name);
  });
}

void MainAppDelegate::showRootScreen() {
  // The loading view has done its job once the screens are there.
  if (loadingView_) loadingView_->removeFromSuperview();
  loadingView_.reset();
  window_->setRootViewController(tabBarController_);
}

void MainAppDelegate::setDefaults() {
  auto& defaults = UserDefaults::standard();
  if (!defaults.boolForKey(kDefaultsSetKey)) {
    log("Set first-time defaults");
    defaults.update([](Dictionary& values) {
      values[std::string(kPrivacyLevelKey)] = Value(static_cast<long long>(kMediumPrivacy));
      values[std::string(kPlaybackModeKey)] = Value(true);
      values[std::string(kDefaultsSetKey)] = Value(true);
    });
    defaults.synchronize();
    Analytics::shared().event("settings", "reset", "defaults");
  }
  if (auto last = defaults.stringForKey(kLastFetchTimestampKey))
    defaults.setString(kInitialFetchTimestampKey, *last);
  else
    defaults.removeObjectForKey(kInitialFetchTimestampKey);
}

void MainAppDelegate::restoreAccount() {
  if (setDefaultUsername() != AccountRestore::None) return;
  queueCollaborator(collaborators_.makeCreateAccountOperation, "account creation");
  Analytics::shared().event("account", "create");
}

// The password lives in the keychain; the defaults hold one only when the keychain could not
// take it (NetworkClient::storeUsername). So "complete" means a name in the defaults and a
// password in the keychain or, failing that, in the defaults. Only a keychain that answers
// "not found" says an entry is missing: a locked or stopped keyring erases nothing and makes
// no new account.
MainAppDelegate::AccountRestore MainAppDelegate::setDefaultUsername() {
  auto& defaults = UserDefaults::standard();
  auto name = nonEmpty(defaults.stringForKey(kUsernameKey));
  auto password = nonEmpty(defaults.stringForKey(kPasswordKey));
  bool changed = false;
  std::optional<std::string> problem;  // the keychain's, when it could not be read
  if (!name) {
    auto restored = keychainValue(kKeychainUsernameAccount);
    problem = restored.problem;
    if (restored.value) {
      name = restored.value;
      log("{} username '{}'", kProductName, *name);
      changed = true;
      // The defaults' password may be another account's: the restored name's own wins.
      auto own = keychainValue(*name);
      if (own.value || own.problem) password = own.value;
      if (!problem) problem = own.problem;
    }
  } else if (password) {
    auto stored = keychainValue(*name);
    // Unreadable: the defaults' password serves meanwhile.
    if (!stored.value && !stored.problem) {
      log("Resetting credentials in keychain");
      changed = true;
    }
  } else {
    auto stored = keychainValue(*name);
    password = stored.value;
    problem = stored.problem;
  }
  waitsForKeychain_ = !password && problem;
  passwordMissing_ = false;
  if (waitsForKeychain_) {
    log("The account waits for the keychain");
    // Once while it lasts: every activation tries again.
    if (!std::exchange(keychainAlertShown_, true))
      NetworkClient::showAlertWithMsg(NetworkClient::keychainUnavailableText(*problem));
    return AccountRestore::WaitingForKeychain;
  }
  keychainAlertShown_ = false;
  // The keychain says the password is not there: gone for good, or only for now (a keychain
  // file deleted by mistake, a backup not yet put back). Erasing would lose the account for
  // good, so the user decides.
  passwordMissing_ = name && !password;
  if (passwordMissing_) {
    accountPasswordMissing(*name);
    return AccountRestore::PasswordMissing;
  }
  if (!name || !password) return AccountRestore::None;
  passwordQuestionAsked_ = false;  // lost again later: asked again
  if (!changed) return AccountRestore::Complete;
  NetworkClient::storeUsername(*name, *password);
  Analytics::shared().event("settings", "reset", "keychain");
  log("Updating groups from server");
  queueCollaborator(collaborators_.makeGetGroupsOperation, "groups download");
  return AccountRestore::Complete;
}

void MainAppDelegate::reachabilityChanged() {
  QN_CHECK_MAIN_THREAD();
  if (NetworkClient::reachability().currentStatus() != Reachability::Status::NotReachable ||
      !active)
    return;
  NetworkClient::showAlertWithMsg(localized(
      "alert-connection-fail",
      "Your Internet connection is not available. You will not be able to send or download "
      "new messages until it is restored."));
  Analytics::shared().event("network", "alert", "nonetwork");
}

void MainAppDelegate::updateFriendsVanityHack() {
  log("Updating friends for new format");
  auto* context = managedObjectContext();
  if (!context) return;
  store::StoreError error;
  auto friends =
      context->fetch(store::FetchRequest<QNFriend>(store::Predicate::isNil("externalID")), &error);
  for (auto* f : friends) f->setVanityPlateUpdated(Date{kSecondsFrom1970To2001});
  log("Updated {} friends for new format", friends.size());
  saveContext(context);
}

void MainAppDelegate::applicationDidReceiveMemoryWarning() {
  QN_CHECK_MAIN_THREAD();
  Analytics::shared().event("performance", "memory", "low");
}

}  // namespace qn
