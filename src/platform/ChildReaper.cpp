#include "platform/ChildReaper.h"

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern char** environ;

namespace qn {

namespace {
// Collects `pid` if it has ended. True when it is no longer ours to wait for: collected now,
// or already collected elsewhere.
bool collected(pid_t pid, int* status = nullptr) {
  pid_t result = 0;
  do result = waitpid(pid, status, WNOHANG);
  while (result < 0 && errno == EINTR);
  return result != 0;
}

// Through syscall(): the C library's own wrapper is declared without C linkage in its header
// here, so C++ cannot link against it.
int openPidfd(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

void wake(int eventFd) {
  const std::uint64_t one = 1;
  // Cannot fail short of a counter overflow, and one pending wake is as good as many.
  [[maybe_unused]] auto written = write(eventFd, &one, sizeof one);
}
}  // namespace

ChildReaper::~ChildReaper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    sweepLocked();
    if (wakeFd_ >= 0) wake(wakeFd_);
  }
  if (thread_.joinable()) thread_.join();
  for (const auto& child : incoming_) close(child.pidfd);
  if (wakeFd_ >= 0) close(wakeFd_);
}

std::optional<pid_t> ChildReaper::spawn(const std::vector<std::string>& args, OnExit onExit) {
  if (args.empty()) return std::nullopt;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return std::nullopt;
  watch(pid, std::move(onExit));
  return pid;
}

void ChildReaper::watch(pid_t pid, OnExit onExit) {
  // Open before it can be collected: a pidfd of a child that has already ended is readable.
  const int pidfd = openPidfd(pid);
  std::lock_guard lock(mutex_);
  sweepLocked();
  if (pidfd >= 0 && startThreadLocked()) {
    incoming_.push_back({pid, pidfd, std::move(onExit)});
    wake(wakeFd_);
    return;
  }
  if (pidfd >= 0) close(pidfd);
  unwatched_.push_back(pid);
}

bool ChildReaper::startThreadLocked() {
  if (pollFailed_) return false;
  if (thread_.joinable()) return true;
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void ChildReaper::run() {
  std::vector<Child> children;
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      children.insert(children.end(), incoming_.begin(), incoming_.end());
      incoming_.clear();
    }
    fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
    for (const auto& child : children) fds.push_back({child.pidfd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      // Not to be retried in a loop: the sweep takes these and any later children.
      std::lock_guard lock(mutex_);
      pollFailed_ = true;
      for (const auto& child : children) unwatched_.push_back(child.pid);
      break;
    }
    std::uint64_t wakes = 0;
    [[maybe_unused]] auto drained = read(wakeFd_, &wakes, sizeof wakes);
    // Back to front, so an erase leaves the indices still to visit in place.
    for (std::size_t i = children.size(); i-- > 0;) {
      int status = 0;
      if (fds[i + 1].revents == 0 || !collected(children[i].pid, &status)) continue;
      close(children[i].pidfd);
      OnExit onExit = std::move(children[i].onExit);
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      if (onExit) onExit(status);
    }
  }
  for (const auto& child : children) close(child.pidfd);
}

void ChildReaper::sweepLocked() {
  std::erase_if(unwatched_, [](pid_t pid) { return collected(pid); });
}

}  // namespace qn
