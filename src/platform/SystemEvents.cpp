#include "platform/SystemEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <system_error>

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
// Made once: the signal handler may write to it at any time.
int signalPipe[2] = {-1, -1};
std::atomic<bool> watching{false};

void onSignal(int) {
  char byte = 1;
  ssize_t ignored = ::write(signalPipe[1], &byte, 1);  // async-signal-safe
  (void)ignored;
}

// A timer on the wall clock that fires at the next local midnight and is cancelled by the
// kernel whenever the clock is set.
int armMidnightTimer(int fd) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_hour = 24;
  local.tm_min = local.tm_sec = 0;
  itimerspec timerSpec{};
  timerSpec.it_value.tv_sec = std::mktime(&local);
  return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &timerSpec, nullptr);
}

// The zone is the file /etc/localtime, usually a symbolic link that tools replace: watch
// the folder for a new entry of that name.
bool localtimeChanged(int fd) {
  alignas(inotify_event) char buffer[4096];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  bool changed = false;
  for (ssize_t at = 0; at < n;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    if (event->len > 0 && std::string_view(event->name) == "localtime") changed = true;
    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return changed;
}

void watch(SystemEventHandlers handlers, int wake) {
  int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
  if (timer >= 0 && armMidnightTimer(timer) != 0) log("Could not watch the wall clock");
  int zone = inotify_init1(IN_CLOEXEC);
  if (zone >= 0 && inotify_add_watch(zone, "/etc", IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    ::close(zone);
    zone = -1;
  }
  pollfd fds[4] = {
      {signalPipe[0], POLLIN, 0}, {timer, POLLIN, 0}, {zone, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    // A negative descriptor is skipped by poll.
    if (::poll(fds, 4, -1) < 0) continue;
    if (fds[3].revents != 0) break;
    if (zone >= 0 && (fds[2].revents & POLLIN) && localtimeChanged(zone)) {
      // The C library keeps the zone it read first: read it again, and move the midnight
      // timer to the new zone's midnight.
      ::tzset();
      if (timer >= 0) armMidnightTimer(timer);
      if (handlers.timeZoneChange) RunLoop::main().post(handlers.timeZoneChange);
    }
    if (fds[0].revents & POLLIN) {
      char byte;
      if (::read(signalPipe[0], &byte, 1) == 1 && handlers.terminate)
        RunLoop::main().post(handlers.terminate);
    }
    if (timer >= 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t expirations;
      // ECANCELED: the clock was set. Either way the time has changed significantly.
      ssize_t ignored = ::read(timer, &expirations, sizeof expirations);
      (void)ignored;
      armMidnightTimer(timer);
      if (handlers.significantTimeChange) RunLoop::main().post(handlers.significantTimeChange);
    }
  }
  if (timer >= 0) ::close(timer);
  if (zone >= 0) ::close(zone);
}

void setSignalAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}
}  // namespace

SystemEventWatcher::SystemEventWatcher(SystemEventHandlers handlers) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  setSignalAction(onSignal);
  thread_ = std::thread(watch, std::move(handlers), wake_[0]);
}

SystemEventWatcher::~SystemEventWatcher() {
  setSignalAction(SIG_DFL);
  char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);
  (void)ignored;
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  watching = false;
}

std::unique_ptr<SystemEventWatcher> watchSystemEvents(SystemEventHandlers handlers) {
  static const bool piped = ::pipe2(signalPipe, O_CLOEXEC) == 0;
  if (!piped || watching.exchange(true)) return nullptr;
  try {
    return std::unique_ptr<SystemEventWatcher>(new SystemEventWatcher(std::move(handlers)));
  } catch (const std::system_error& e) {
    log("Could not watch system events: {}", e.what());
    watching = false;
    return nullptr;
  }
}

}  // namespace qn
