// What the delegate's start-up and lifecycle reach outside this layer: the collaborators
// other subsystems install, the process entry the front ends call and the terminator.
#include "Classes/CommandURL.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/Starnudge.h"
#include "Controllers/SetupProfileController.h"
#include "Controllers/VoiceChangerSettings.h"
#include "Operations/CreateAccountOperation.h"
#include "Operations/GetGroupsOperation.h"
#include "Operations/GetMessagesOperation.h"
#include "Operations/GetSettingsOperation.h"
#include "Operations/PendingServerWork.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {

// Forwards the platform's lifecycle calls to the delegate.
class LifecycleBridge : public ApplicationDelegate {
 public:
  bool didFinishLaunching(const LaunchOptions& o) override {
    return d().didFinishLaunchingWithOptions(o);
  }
  void willResignActive() override { d().applicationWillResignActive(); }
  void didEnterBackground() override { d().applicationDidEnterBackground(); }
  void willEnterForeground() override { d().applicationWillEnterForeground(); }
  void didBecomeActive() override { d().applicationDidBecomeActive(); }
  void willTerminate() override { d().applicationWillTerminate(); }
  void significantTimeChange() override { d().applicationSignificantTimeChange(); }
  void didRegisterForRemoteNotifications(const Bytes& token) override {
    d().didRegisterForRemoteNotificationsWithDeviceToken(token);
  }
  // No push service here: the long poll carries every message.
  void didFailToRegisterForRemoteNotifications(const std::string&) override {
    d().remoteNotificationsUnsupported();
  }
  bool openURL(const std::string& url) override { return d().handleOpenURL(url); }
  void didReceiveRemoteNotification(const Dictionary& payload) override {
    d().didReceiveRemoteNotification(payload);
  }

 private:
  static MainAppDelegate& d() { return MainAppDelegate::shared(); }
};

}  // namespace

bool MainAppDelegate::openURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  // Scheme and host only: user, password, path and query may carry a secret.
  const auto parts = parseCommandURL(url);
  const std::string host = parts ? parts->host : std::string();
  log("Started with URL {}://{} ...", parts ? parts->scheme : url.substr(0, url.find(':')), host);
  Analytics::shared().event("launch", host);
  if (socialHooks_.handleOpenURL && socialHooks_.handleOpenURL(url)) {
    log("URL handled by social network");
    return true;
  }
  if (collaborators_.handleOpenURL) return collaborators_.handleOpenURL(url);
  return runURLCommand(url);
}

bool MainAppDelegate::handleOpenURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  if (!initialized) return false;
  const auto parts = parseCommandURL(url);
  log("Opening URL {}://{}", parts ? parts->scheme : "?", parts ? parts->host : "");
  return openURL(url);
}

void MainAppDelegate::runCollaborator(const std::function<void()>& step, std::string_view what) {
  if (step)
    step();
  else
    log("Skipped: this build has no {}", what);
}

void MainAppDelegate::queueCollaborator(const std::function<std::shared_ptr<Operation>()>& make,
                                        std::string_view what) {
  if (make)
    networkOpQueue().addOperation(make());
  else
    log("Skipped: this build has no {}", what);
}

void MainAppDelegate::setTerminator(std::function<void()> t) {
  std::lock_guard lock(hooksMutex_);
  terminator_ = std::move(t);
}

void MainAppDelegate::terminate() {
  std::function<void()> t;
  {
    std::lock_guard lock(hooksMutex_);
    t = terminator_;
  }
  if (t)
    t();
  else
    QNOperationQueue::terminateIfBackgrounded();
}

void MainAppDelegate::startAccountWork() {
  if (!collaborators_.makeFirstMessageFetch)
    log("Skipped: this build has no message-list fetch");
  else if (auto fetch = collaborators_.makeFirstMessageFetch())
    GetMessagesOperation::launchListQueue().addOperation(std::move(fetch));
  pending::resend();  // what the last run could not deliver
}

void MainAppDelegate::startApplication(const LaunchOptions& options) {
  QN_CHECK_MAIN_THREAD();
  // The server operations this build has, where nothing else was installed.
  auto& c = collaborators_;
  if (!c.makeCreateAccountOperation)
    c.makeCreateAccountOperation = [] { return std::make_shared<CreateAccountOperation>(); };
  if (!c.makeFirstMessageFetch)
    c.makeFirstMessageFetch = [] {
      auto fetch = std::make_shared<GetMessagesOperation>();
      fetch->setTimeoutMsec(0);
      return fetch;
    };
  if (!c.makeGetGroupsOperation)
    c.makeGetGroupsOperation = [] { return std::make_shared<GetGroupsOperation>(); };
  if (!c.presentSetupWizard) c.presentSetupWizard = [] { SetupProfileController::present(); };
  if (!c.setSpeexParams) c.setSpeexParams = [] { setSpeexParams(); };
  if (!c.ratingPromptLaunched) c.ratingPromptLaunched = [] { Starnudge::appLaunched(); };
  setInvitationResponder([this] { sendInvitationResponse(); });
  if (!c.checkForNewSettings)
    c.checkForNewSettings = [] { GetSettingsOperation::checkForNewSettings(); };
  NetworkClient::reachability().startNotifier();
  // The list is asked for at once, before any screen exists; without the account's
  // password it cannot come, and the launch makes a new account instead (or, when the
  // keychain cannot be read, waits for it).
  if (NetworkClient::username() && NetworkClient::password()) startAccountWork();
  static LifecycleBridge bridge;
  Application::shared().setDelegate(&bridge);
  Application::shared().launch(options);
}

}  // namespace qn
