// The delegate's answers to the application's state changes: saving on the way into the
// background, ending the process when errors were counted, the badge recount, the automatic
// expiry, the queue drain and parking the long poll until the foreground returns.
//
// On the desktop (see the front ends): active = the session is unlocked and the main window
// open, focused or not, minimised or not; background = the session is locked or the window
// hidden; foreground = unlocked and shown again;
// termination = quit, SIGTERM or SIGINT, always through the main loop; a significant time
// change = the wall clock was set or local midnight passed.
#include <chrono>

#include "Classes/AudioSession.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/CleanupOptionsController.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/GetMessagesOperation.h"
#include "Operations/PendingServerWork.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/BackgroundQueue.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr int kFurtherExpiriesPerRun = 300;
constexpr auto kExpiryTimeBox = std::chrono::seconds(2);
// How long a quit waits for the service to answer the uploads under way: a message released
// by the quit has only its last buffers and its end to send.
constexpr auto kSendingLimit = std::chrono::seconds(10);
// A save handed to the main thread runs while we pump it; this only bounds a stuck one.
constexpr auto kFlushLimit = std::chrono::seconds(30);
}  // namespace

void MainAppDelegate::applicationDidBecomeActive() {
  QN_CHECK_MAIN_THREAD();
  runCollaborator(socialHooks_.wakeup, "social networks");
  active = true;
  openStoreIfMissing();
  // An account that waited for the keychain: the keyring may be unlocked or running now, or
  // the missing password put back.
  if (waitsForKeychain_ || passwordMissing_) {
    restoreAccount();
    if (!waitsForKeychain_ && !passwordMissing_ && NetworkClient::password()) startAccountWork();
  }
  registerSender();
  setBadgeCountForConversationsTab(Application::shared().iconBadgeNumber());
  // What the store holds unplayed now, also at launch.
  scheduleBadgeRecount();
  if (Application::shared().isVoiceOverRunning())
    Analytics::shared().event("settings", "voiceover", "true");
}

void MainAppDelegate::applicationWillResignActive() {
  QN_CHECK_MAIN_THREAD();
  active = false;
}

void MainAppDelegate::applicationDidEnterBackground() {
  QN_CHECK_MAIN_THREAD();
  setBackgrounded(true);
  savePersistentStores();
  checkForTermination();
  runCleanupOperationsInBackground();
  if (auto* context = managedObjectContext()) runCleanupWithContext(*context);
  if (NetworkClient::isOnline()) {
    runCollaborator(collaborators_.checkForNewSettings, "remote settings");
    networkOpQueue().waitForOperationsToFinishInBackground();
  }
  // The poll parks in waitForForeground until the window is back.
  GetMessagesOperation::cancelExistingRequest();
}

void MainAppDelegate::applicationWillEnterForeground() {
  QN_CHECK_MAIN_THREAD();
  setBackgrounded(false);
}

void MainAppDelegate::applicationWillTerminate() {
  QN_CHECK_MAIN_THREAD();
  // A quit during a recording is a release: the message is sent and stored before the
  // network queue is cancelled below.
  if (messageAudioController_) messageAudioController_->finishSendingBeforeQuit(kSendingLimit);
  runCollaborator(socialHooks_.standby, "social networks");
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  // Marks and deletions get a bounded time to reach the service; what is left is kept for the
  // next start.
  if (pending::queued())
    RunLoop::main().runUntil([] { return !pending::queued(); }, pending::kExitLimit);
  pending::queue().cancelAllOperations();
  networkOpQueue().cancelAllOperations();
  savePersistentStores();
  if (auto* context = managedObjectContext()) runCleanupWithContext(*context);
}

void MainAppDelegate::applicationSignificantTimeChange() {
  QN_CHECK_MAIN_THREAD();
  NotificationCenter::defaultCenter().post(std::string(kQuarnelContextRefresh));
}

void MainAppDelegate::savePersistentStores() {
  QN_CHECK_MAIN_THREAD();
  if (!UserDefaults::standard().synchronize()) reportNonFatal("Could not save NSUserDefaults");
  saveContext(managedObjectContext());
  if (savesInProgress() == 0) return;
  // Workers' saves wait for this thread: keep it turning until they are done, or the store
  // would be left behind when the process ends next.
  log("Waiting until Core Data is flushed");
  RunLoop::main().runUntil([] { return savesInProgress() == 0; }, kFlushLimit);
}

void MainAppDelegate::checkForTermination() {
  QN_CHECK_MAIN_THREAD();
  const int errors = ReportErrorOperation::errorCount();
  if (errors == 0 && !AudioSession::isInterruptedByAnotherApp()) return;
  log("{} errors detected on backgrounding", errors);
  terminate();
}

bool MainAppDelegate::runCleanupOperationsInBackground() {
  QN_CHECK_MAIN_THREAD();
  if (bgTask_ != kInvalidBackgroundTask) return false;
  auto endTask = [this] {
    if (bgTask_ == kInvalidBackgroundTask) return;
    Application::shared().endBackgroundTask(bgTask_);
    bgTask_ = kInvalidBackgroundTask;
  };
  bgTask_ = Application::shared().beginBackgroundTask([endTask] { runOnMainThread(endTask); });
  backgroundQueue().addOperation([coordinator = persistentStoreCoordinator(), endTask] {
    recountBadgeInBackground(coordinator);
    runOnMainThread([endTask] {
      endTask();
      log("Finished background cleanup");
    });
  });
  return true;
}

void MainAppDelegate::recountBadgeInBackground(
    const std::shared_ptr<store::PersistentStoreCoordinator>& coordinator) {
  // Until a message list has been fetched in this process the store may lag the server.
  if (GetMessagesOperation::numCompleted() == 0) return;
  store::ObjectContext context(coordinator);
  shared().updateBadgeCountFromUnreadMessagesWithContext(context);
}

void MainAppDelegate::runCleanupWithContext(store::ObjectContext& context) {
  const auto start = Clock::shared().now();
  if (!UserDefaults::standard().boolForKey(kCleanupAutoExpireKey)) return;
  CleanupOptionsController expirer(context);
  expirer.startExpiring();
  // One deletion always; then more while the run is young and short.
  int deleted = 0;
  if (expirer.expireNextMessage()) {
    ++deleted;
    while (deleted <= kFurtherExpiriesPerRun && Clock::shared().now() - start < kExpiryTimeBox &&
           expirer.expireNextMessage())
      ++deleted;
  }
  if (deleted == 0) return;
  // Every deletion is saved, the first one too, so nothing is redone at the next run.
  log("Cleaned up {} messages", deleted);
  saveContext(&context);
}

}  // namespace qn
