// The delegate's store: opening with migration, the migration test and the restore of the
// pre-migration copy.
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "Classes/DelegateAlerts.h"
#include "Classes/Lumora.h"
#include "Classes/MainAppDelegate.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Hosted.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {

std::filesystem::path restoreMarker() {
  return MainAppDelegate::applicationDocumentsDirectory() / "Ombrel.sqlite.restore";
}

std::filesystem::path withSuffix(const std::filesystem::path& p, std::string_view suffix) {
  return p.string() + std::string(suffix);
}

constexpr std::string_view kSidecars[] = {"-wal", "-shm", "-journal"};

}  // namespace

MainAppDelegate& MainAppDelegate::shared() {
  return Hosted<MainAppDelegate>::get("MainAppDelegate::shared");
}

MainAppDelegate::~MainAppDelegate() {
  stopStoreRetries();
  if (newMessageObserver_) NotificationCenter::defaultCenter().removeObserver(*newMessageObserver_);
}

void MainAppDelegate::setExitHandler(std::function<void(int)> handler) {
  std::lock_guard lock(hooksMutex_);
  exitHandler_ = std::move(handler);
}

std::filesystem::path MainAppDelegate::applicationDocumentsDirectory() {
  auto dir = Config::shared().dataDir();
  ensurePrivateDirectory(dir);
  return dir;
}

std::filesystem::path MainAppDelegate::storeFile() {
  return applicationDocumentsDirectory() / "Ombrel.sqlite";
}

std::filesystem::path MainAppDelegate::backupFile() {
  return store::PersistentStoreCoordinator::backupFileFor(storeFile());
}

std::shared_ptr<const store::Model> MainAppDelegate::managedObjectModel() {
  if (!model_) model_ = lumoraModel();
  return model_;
}

std::shared_ptr<store::PersistentStoreCoordinator> MainAppDelegate::persistentStoreCoordinator() {
  if (coordinator_) return coordinator_;
  applyPendingRestore();
  coordinator_ = std::make_shared<store::PersistentStoreCoordinator>(managedObjectModel());
  auto started = std::chrono::steady_clock::now();
  if (!addStore()) {
    const store::StoreError& error = *storeOpenError_;
    reportNonFatal("Error opening data store: " + error.text());
    printDetailedErrors(error);
    // Without a store every save fails: say so once, and leave the file as it is. A full disk
    // is said as the saves that fail on it say it.
    if (error.code == store::StoreError::kOutOfSpace)
      tellDiskFull();
    else
      delegate_alerts::showAlertWithMsg(delegate_alerts::dataFailedText());
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  Analytics::shared().event("performance", "db", std::string("open"), took.count());
  return coordinator_;
}

bool MainAppDelegate::addStore() {
  store::StoreError error;
  if (coordinator_->addStore(storeFile(), &error)) {
    storeOpenError_.reset();
    return true;
  }
  storeOpenError_ = error;
  return false;
}

void MainAppDelegate::stopStoreRetries() {
  if (storeRetryTimer_ && RunLoop::hasMain()) RunLoop::main().cancelTimer(*storeRetryTimer_);
  storeRetryTimer_.reset();
  lastStoreTry_.reset();
}

store::ObjectContext* MainAppDelegate::managedObjectContext() {
  QN_CHECK_MAIN_THREAD();
  if (!context_) {
    auto coordinator = persistentStoreCoordinator();
    if (!coordinator) return nullptr;
    context_ = std::make_unique<store::ObjectContext>(
        coordinator, store::ObjectContext::MergePolicy::PropertyObjectTrump);
  }
  return context_.get();
}

bool MainAppDelegate::doesStoreRequireMigration() {
  applyPendingRestore();
  std::error_code ec;
  if (!std::filesystem::exists(storeFile(), ec)) return false;
  store::StoreError error;
  bool needed = store::PersistentStoreCoordinator::requiresMigration(storeFile(),
                                                                     *managedObjectModel(), &error);
  if (error.code == store::StoreError::kNoSuchFile) return false;
  if (error.code != 0) {
    reportNonFatal("Don't know if it requires migration: " + error.text());
    return true;
  }
  return needed;
}

void MainAppDelegate::releaseStore() {
  QN_CHECK_MAIN_THREAD();
  // Screens and the coordinator keep the main context as a plain pointer: they go first.
  loadingView_.reset();
  tabBarController_.reset();
  window_.reset();
  messageAudioController_.reset();
  stopStoreRetries();
  context_.reset();
  coordinator_.reset();
  model_.reset();
  heard_.forget();  // a fresh launch reads the marks again
}

bool MainAppDelegate::restoreDatabase() {
  QN_CHECK_MAIN_THREAD();
  // The store stays open until the process ends: the screens and the coordinator work on it,
  // and a restore that does not happen must leave them working.
  std::error_code ec;
  if (!std::filesystem::exists(backupFile(), ec)) {
    delegate_alerts::showAlertWithMsg(
        localized("alert-backup-restore-nofile", "No backup file exists to restore."));
    return false;
  }
  // The files are swapped at the next start, before anything opens them: workers may still
  // hold connections now, and the store's WAL must not be replayed into the copy.
  {
    std::ofstream marker(restoreMarker(), std::ios::trunc);
    marker << "restore\n";
    marker.flush();
    if (!marker) ec = std::make_error_code(std::errc::io_error);
  }
  if (ec) {
    delegate_alerts::showAlertWithMsg(localized(
        "alert-backup-restore-fail", "Error restoring database. Please exit and restart app."));
    reportNonFatal("Error restoring database: " + ec.message());
    std::filesystem::remove(restoreMarker(), ec);
    return false;
  }
  reportNonFatal("Database restored");
  exitProcess(0);
  return true;
}

void MainAppDelegate::exitProcess(int status) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(hooksMutex_);
    handler = exitHandler_;
  }
  if (handler)
    handler(status);
  else
    endProcess(status);
}

void MainAppDelegate::applyPendingRestore() {
  std::error_code ec;
  const auto marker = restoreMarker(), store = storeFile(), backup = backupFile();
  if (!std::filesystem::exists(marker, ec)) return;
  // 1. The store's sidecars are set aside, so the copy never meets the old WAL.
  for (auto s : kSidecars)
    if (std::filesystem::exists(withSuffix(store, s), ec))
      std::filesystem::rename(withSuffix(store, s), withSuffix(store, std::string(s) + ".replaced"),
                              ec);
  // 2. One atomic rename puts the copy in place; until it succeeds the store is untouched.
  if (std::filesystem::exists(backup, ec)) {
    std::filesystem::rename(backup, store, ec);
    if (ec) {
      const auto failure = ec.message();
      for (auto s : kSidecars)
        std::filesystem::rename(withSuffix(store, std::string(s) + ".replaced"),
                                withSuffix(store, s), ec);
      reportNonFatal("Error restoring database: " + failure);
      std::filesystem::remove(marker, ec);
      return;
    }
    log("Restored the store from {}", backup.filename().string());
  }
  // 3. Done (also when a crash came after step 2): the old sidecars and the marker go.
  for (auto s : kSidecars)
    std::filesystem::remove(withSuffix(store, std::string(s) + ".replaced"), ec);
  std::filesystem::remove(marker, ec);
}

}  // namespace qn
