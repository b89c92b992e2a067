#pragma once
// The application object: lifecycle events, background tasks, the icon badge, opening web
// addresses and remote-notification registration. The front ends drive the lifecycle (a
// desktop window hidden is "background"); each step calls the delegate and posts its
// notification on the main thread. There is no push service on Linux: registration answers
// "unsupported".
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ChildReaper.h"
#include "platform/Value.h"

namespace qn {

inline constexpr std::string_view kApplicationWillResignActiveNotification =
    "ApplicationWillResignActive";
inline constexpr std::string_view kApplicationDidEnterBackgroundNotification =
    "ApplicationDidEnterBackground";
inline constexpr std::string_view kApplicationWillEnterForegroundNotification =
    "ApplicationWillEnterForeground";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification =
    "ApplicationDidBecomeActive";
inline constexpr std::string_view kApplicationWillTerminateNotification =
    "ApplicationWillTerminate";
inline constexpr std::string_view kApplicationSignificantTimeChangeNotification =
    "ApplicationSignificantTimeChange";

struct LaunchOptions {
  std::optional<std::string> url;
  std::optional<Dictionary> remoteNotification;
};

enum RemoteNotificationType {
  kRemoteNotificationBadge = 1,
  kRemoteNotificationSound = 2,
  kRemoteNotificationAlert = 4
};

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunching(const LaunchOptions&) { return true; }
  virtual void willResignActive() {}
  virtual void didEnterBackground() {}
  virtual void willEnterForeground() {}
  virtual void didBecomeActive() {}
  virtual void willTerminate() {}
  virtual void significantTimeChange() {}
  virtual bool openURL(const std::string& /*url*/) { return false; }
  virtual void didRegisterForRemoteNotifications(const Bytes& /*token*/) {}
  virtual void didFailToRegisterForRemoteNotifications(const std::string& /*error*/) {}
  virtual void didReceiveRemoteNotification(const Dictionary& /*payload*/) {}
};

using BackgroundTaskId = std::uint64_t;
inline constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

class Application {
 public:
  enum class State { NotRunning, Inactive, Active, Background };

  static Application& shared();

  void setDelegate(ApplicationDelegate* delegate) { delegate_ = delegate; }
  ApplicationDelegate* delegate() const { return delegate_; }
  State state() const { return state_; }

  // Lifecycle steps, main thread only, each in the platform's order.
  bool launch(const LaunchOptions& options);
  void resignActive();
  void enterBackground();
  void enterForeground();
  void becomeActive();
  void terminate();
  void significantTimeChange();
  bool deliverURL(const std::string& url);
  void deliverRemoteNotification(const Dictionary& payload);

  // Background time. Linux does not suspend, so a task never expires on its own.
  BackgroundTaskId beginBackgroundTask(std::function<void()> expiryHandler);
  void endBackgroundTask(BackgroundTaskId id);
  std::size_t backgroundTaskCount() const;
  bool isMultitaskingSupported() const { return true; }

  // Main thread only: the observer runs at once with each new number.
  void setIconBadgeNumber(int n);
  int iconBadgeNumber() const { return badge_; }
  // Shows the badge where the desktop can (the window title); null: nowhere.
  void setBadgeObserver(std::function<void(int)> observer) { badgeObserver_ = std::move(observer); }

  // Hands an http(s) address to the desktop (xdg-open, no shell). Other schemes are refused.
  // False when it could not be handed over at all. `notOpened`, when given, runs later on
  // the main thread if the desktop then found no browser for it: xdg-open failing within
  // kBrowserAnswerTime (a browser it runs and the person later closes ends no differently).
  bool openURL(const std::string& url, std::function<void()> notOpened = {});
  static constexpr std::chrono::seconds kBrowserAnswerTime{10};
  // Replaces the desktop opener (tests, the headless front end).
  void setURLOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
  // Collects the helpers we start and do not wait for; they outlive it if still running.
  ChildReaper& childReaper() { return childReaper_; }

  // Answers on the main thread: no push service here.
  void registerForRemoteNotifications(int typeMask);

  bool isVoiceOverRunning() const { return voiceOver_; }
  void setVoiceOverRunning(bool on) { voiceOver_ = on; }

  // Whether the screen may not blank for idleness (set while a message plays). The desktop
  // shell may hold off the screen saver while it is set; headless it is only a flag.
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

 private:
  void post(std::string_view name);
  ApplicationDelegate* delegate_ = nullptr;
  std::atomic<State> state_{State::NotRunning};
  std::atomic<int> badge_{0};
  std::atomic<bool> voiceOver_{false};
  std::atomic<bool> idleTimerDisabled_{false};
  mutable std::mutex tasksMutex_;
  std::map<BackgroundTaskId, std::function<void()>> tasks_;
  BackgroundTaskId nextTask_ = 1;
  std::function<bool(const std::string&)> opener_;
  std::function<void(int)> badgeObserver_;
  ChildReaper childReaper_;
};

// Starts `argv[0]` with the given arguments without a shell and does not wait for it (the
// shared application's reaper collects it); false when it could not start.
bool spawnDetached(const std::vector<std::string>& argv);

// Runs `argv[0]` without a shell, waits for it and returns what it wrote to standard output;
// nothing when it could not start or did not exit with status 0. For short queries of the
// desktop (xdg-mime), never for helpers that stay open.
std::optional<std::string> outputOf(const std::vector<std::string>& argv);

// Ends the process once its saves are done: writes the defaults, sends the analytics, flushes
// standard output and error, and leaves without running static destructors, which would
// race the workers (server operations, the message poll) that may still be running.
[[noreturn]] void endProcess(int status);

// What must not outlive the process however it ends through endProcess() or an exec of a
// new image (a socket file, say). `cleanup` runs on the ending thread: it must only touch
// files, not objects owned by other threads. Last registered runs first.
void atProcessEnd(std::function<void()> cleanup);
// Runs and forgets what atProcessEnd() registered; endProcess() calls it first.
void runProcessEndCleanups();

}  // namespace qn
