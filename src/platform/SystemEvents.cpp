#include "platform/SystemEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctime>
#include <thread>

#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
int signalPipe[2] = {-1, -1};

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

void watch(SystemEventHandlers handlers) {
  int timer = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
  if (timer >= 0 && armMidnightTimer(timer) != 0) log("Could not watch the wall clock");
  pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {timer, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, timer >= 0 ? 2 : 1, -1) < 0) continue;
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
}
}  // namespace

void watchSystemEvents(SystemEventHandlers handlers) {
  static bool started = false;
  if (started || ::pipe2(signalPipe, O_CLOEXEC) != 0) return;
  started = true;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::thread(watch, std::move(handlers)).detach();
}

}  // namespace qn
