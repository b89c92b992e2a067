/*
 * Drives the application's lifecycle states on the main thread, telling the delegate and then
 * posting the matching notification for each change, and tracks background tasks under their own
 * mutex. It also starts child processes, through the child reaper or directly with posix_spawnp,
 * and runs registered cleanups before the process leaves without running destructors.
 */
#include "platform/Application.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
  // Launch always ends Active: the delegate sees Inactive, then becomeActive() posts
  // did-become-active.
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
  // From Active this goes Active, Inactive, Background, with both notifications posted in that
  // order.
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
  // From Background the foreground step runs first, so will-enter-foreground always precedes
  // did-become-active.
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
  // While willTerminate runs and the notification is posted, state_ still holds the earlier state.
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
  // The observer hears only real changes: setting 3 twice notifies once.
  if (badge_.exchange(n) != n && badgeObserver_) badgeObserver_(n);
}

BackgroundTaskId Application::beginBackgroundTask(std::function<void()> expiryHandler) {
  std::lock_guard lock(tasksMutex_);
  // Ids only grow; expiry handlers are stored here and never called by these methods.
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

bool Application::openURL(const std::string& url, std::function<void()> notOpened) {
  // Only http and https links are opened; any other scheme answers false at once.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  if (opener_) return opener_(url);
  if (!notOpened) return spawnDetached({"xdg-open", url});
  const auto started = std::chrono::steady_clock::now();
  auto ended = [started, notOpened = std::move(notOpened)](int status) {
    const bool opened = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // notOpened is posted to the main run loop only when xdg-open failed within
    // kBrowserAnswerTime; a later failure is ignored.
    if (opened || std::chrono::steady_clock::now() - started > kBrowserAnswerTime) return;
    RunLoop::main().post(notOpened);
  };
  return childReaper_.spawn({"xdg-open", url}, std::move(ended)).has_value();
}

void Application::registerForRemoteNotifications(int /*typeMask*/) {
  // Registration always fails here; the delegate hears it through runOnMainThread.
  runOnMainThread([this] {
    if (delegate_) delegate_->didFailToRegisterForRemoteNotifications("unsupported");
  });
}

bool spawnDetached(const std::vector<std::string>& args) {
  return Application::shared().childReaper().spawn(args).has_value();
}

std::optional<std::string> outputOf(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The pipe's write end becomes the child's stdout, and stderr goes to /dev/null.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so read() sees end of file once the child exits.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  // Reading stops at end of file, is retried on EINTR and ends on any other error; nothing is read
  // when the spawn failed.
  for (ssize_t n; started == 0 && (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(fds[0]);
  if (started != 0) return std::nullopt;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A non-zero or abnormal exit discards whatever was read.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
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
    // Swapping out the list runs the cleanups without the lock; any registered meanwhile wait for
    // the next call.
    cleanups.swap(processEndCleanups());
  }
  // Cleanups run newest first.
  for (auto it = cleanups.rbegin(); it != cleanups.rend(); ++it) (*it)();
}

void endProcess(int status) {
  runProcessEndCleanups();
  UserDefaults::standard().synchronize();
  Analytics::shared().dispatch();
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips static destructors and atexit handlers, so the flushes above are needed.
  std::_Exit(status);
}

}  // namespace qn
