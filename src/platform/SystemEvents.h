#pragma once
// Desktop events that the phone platform delivers as application events: SIGTERM and SIGINT
// become termination, a change of the wall clock (set by hand or by NTP) and local midnight
// become a significant time change; a new /etc/localtime a time-zone change. Each is handed
// to the main run loop.
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace qn {

// Posted on the default centre when the system's time zone changes.
inline constexpr std::string_view kSystemTimeZoneDidChangeNotification = "SystemTimeZoneDidChange";

struct SystemEventHandlers {
  std::function<void()> terminate;              // on the main thread
  std::function<void()> significantTimeChange;  // on the main thread
  std::function<void()> timeZoneChange;         // on the main thread
};

class SystemEventWatcher;

// Starts watching; the events arrive while the result lives. One watcher at a time: null while
// another lives or when the pipes cannot be made. Call before other threads start, so that the
// signal disposition is in place for all of them.
[[nodiscard]] std::unique_ptr<SystemEventWatcher> watchSystemEvents(SystemEventHandlers handlers);

// The watcher thread and what it reads. Destroying it wakes the thread, joins it and gives
// SIGTERM and SIGINT their default action back: a signal after that ends the process at once.
class SystemEventWatcher {
 public:
  ~SystemEventWatcher();
  SystemEventWatcher(const SystemEventWatcher&) = delete;
  SystemEventWatcher& operator=(const SystemEventWatcher&) = delete;

 private:
  friend std::unique_ptr<SystemEventWatcher> watchSystemEvents(SystemEventHandlers handlers);
  explicit SystemEventWatcher(SystemEventHandlers handlers);  // throws std::system_error
  // The destructor writes to it to wake the thread.
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace qn
