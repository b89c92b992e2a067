#include "platform/Application.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/Analytics.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::post(std::string_view name) {
  NotificationCenter::defaultCenter().postOnMainThread(std::string(name));
}

bool Application::launch(const LaunchOptions& options) {
  QN_CHECK_MAIN_THREAD();
  state_ = State::Inactive;
  bool ok = delegate_ ? delegate_->didFinishLaunching(options) : true;
  becomeActive();
  return ok;
}

void Application::resignActive() {
  QN_CHECK_MAIN_THREAD();
  if (state_ != State::Active) return;
  state_ = State::Inactive;
  if (delegate_) delegate_->willResignActive();
  post(kApplicationWillResignActiveNotification);
}

void Application::enterBackground() {
  QN_CHECK_MAIN_THREAD();
  resignActive();
  if (state_ == State::Background) return;
  state_ = State::Background;
  if (delegate_) delegate_->didEnterBackground();
  post(kApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
  QN_CHECK_MAIN_THREAD();
  if (state_ != State::Background) return;
  state_ = State::Inactive;
  if (delegate_) delegate_->willEnterForeground();
  post(kApplicationWillEnterForegroundNotification);
}

void Application::becomeActive() {
  QN_CHECK_MAIN_THREAD();
  if (state_ == State::Active) return;
  if (state_ == State::Background) enterForeground();
  state_ = State::Active;
  if (delegate_) delegate_->didBecomeActive();
  post(kApplicationDidBecomeActiveNotification);
}

void Application::terminate() {
  QN_CHECK_MAIN_THREAD();
  if (state_ == State::NotRunning) return;
  if (delegate_) delegate_->willTerminate();
  post(kApplicationWillTerminateNotification);
  state_ = State::NotRunning;
}

void Application::significantTimeChange() {
  QN_CHECK_MAIN_THREAD();
  if (delegate_) delegate_->significantTimeChange();
  post(kApplicationSignificantTimeChangeNotification);
}

bool Application::deliverURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  return delegate_ && delegate_->openURL(url);
}

void Application::deliverRemoteNotification(const Dictionary& payload) {
  QN_CHECK_MAIN_THREAD();
  if (delegate_) delegate_->didReceiveRemoteNotification(payload);
}

void Application::setIconBadgeNumber(int n) {
  QN_CHECK_MAIN_THREAD();
  if (badge_.exchange(n) != n && badgeObserver_) badgeObserver_(n);
}

BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expiryHandler) {
  std::lock_guard lock(tasksMutex_);
  auto id = nextTask_++;
  tasks_.emplace(id, std::move(expiryHandler));
  return id;
}

void Application::endBackgroundTask(BackgroundTaskId id) {
  std::lock_guard lock(tasksMutex_);
  tasks_.erase(id);
}

std::size_t Application::backgroundTaskCount() const {
  std::lock_guard lock(tasksMutex_);
  return tasks_.size();
}

bool Application::openURL(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  if (opener_) return opener_(url);
  return spawnDetached({"xdg-open", url});
}

void Application::registerForRemoteNotifications(int /*typeMask*/) {
  runOnMainThread([this] {
    if (delegate_) delegate_->didFailToRegisterForRemoteNotifications("unsupported");
  });
}

bool spawnDetached(const std::vector<std::string>& args) {
  return Application::shared().childReaper().spawn(args).has_value();
}

namespace {
std::mutex cleanupsMutex;
std::vector<std::function<void()>>& processEndCleanups() {
  static std::vector<std::function<void()>> cleanups;
  return cleanups;
}
}  // namespace

void atProcessEnd(std::function<void()> cleanup) {
  std::lock_guard lock(cleanupsMutex);
  processEndCleanups().push_back(std::move(cleanup));
}

void runProcessEndCleanups() {
  std::vector<std::function<void()>> cleanups;
  {
    std::lock_guard lock(cleanupsMutex);
    cleanups.swap(processEndCleanups());
  }
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
}

void endProcess(int status) {
  runProcessEndCleanups();
  UserDefaults::standard().synchronize();
  Analytics::shared().dispatch();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace qn
