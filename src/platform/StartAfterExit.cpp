#include "platform/StartAfterExit.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace qn {

bool startAfterExit(const std::string& program, const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Readable once every thread of this process has ended and its files are closed.
  const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (self < 0) return false;
  // Made before the fork: the copy of a threaded process may only make async-signal-safe calls.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const char* path = program.c_str();
  constexpr int kWatch = 3;  // the pidfd's place in the copy, right after standard error

  const pid_t copy = ::fork();
  if (copy == 0) {
    if (self != kWatch && ::dup3(self, kWatch, O_CLOEXEC) != kWatch) ::_exit(127);
    ::close_range(kWatch + 1, UINT_MAX, 0);
    pollfd watch{kWatch, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(path, args.data());
    ::_exit(127);
  }
  ::close(self);
  return copy > 0;
}

}  // namespace qn
