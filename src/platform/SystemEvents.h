#pragma once
// Desktop events that the phone platform delivers as application events: SIGTERM and SIGINT
// become termination, a change of the wall clock (set by hand or by NTP) and local midnight
// become a significant time change; a new /etc/localtime a time-zone change. Each is handed
// to the main run loop.
#include <functional>
#include <string_view>

namespace qn {

// Posted on the default centre when the system's time zone changes.
inline constexpr std::string_view kSystemTimeZoneDidChangeNotification = "SystemTimeZoneDidChange";

struct SystemEventHandlers {
  std::function<void()> terminate;              // on the main thread
  std::function<void()> significantTimeChange;  // on the main thread
  std::function<void()> timeZoneChange;         // on the main thread
};

// Starts the watcher thread once per process. Call before other threads start, so that the
// signal disposition is in place for all of them.
void watchSystemEvents(SystemEventHandlers handlers);

}  // namespace qn
