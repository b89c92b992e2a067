#pragma once
// Starts desktop helpers (xdg-open, xdg-email) that we never wait for, and collects their exit
// status so none lingers as a zombie. One thread, started with the first child, sleeps in
// poll() on a pidfd per child and an eventfd that wakes it for a new child or to stop. It is
// owned, never detached: the destructor wakes and joins it. Children still running then are
// left to run on; they are never killed (init collects them once we are gone).
//
// Where pidfds are not to be had (an old kernel, no descriptors left), a child's status is
// collected instead by a non-blocking sweep at the next spawn and at destruction.
#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qn {

class ChildReaper {
 public:
  ChildReaper() = default;
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Called on the reaper's thread with the child's wait status (as waitpid gives it) when
  // it ends; never for a child whose end is only swept up later (no pidfd).
  using OnExit = std::function<void(int waitStatus)>;

  // Starts `argv[0]` (looked up in PATH, no shell) with the given arguments and collects it
  // once it ends. Its pid, or nothing when it could not start (an empty argv, a missing
  // program). Any thread.
  std::optional<pid_t> spawn(const std::vector<std::string>& argv, OnExit onExit = {});

 private:
  struct Child {
    pid_t pid;
    int pidfd;
    OnExit onExit;
  };
  void watch(pid_t pid, OnExit onExit);
  bool startThreadLocked();
  void run();
  void sweepLocked();

  std::mutex mutex_;
  std::thread thread_;
  int wakeFd_ = -1;               // eventfd; -1 until the thread runs
  std::vector<Child> incoming_;   // handed to the thread at its next wake
  std::vector<pid_t> unwatched_;  // no pidfd: swept with WNOHANG
  bool stopping_ = false;
  bool pollFailed_ = false;  // the thread gave up; later children are swept
};

}  // namespace qn
