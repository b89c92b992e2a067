#pragma once
// One process per profile: the store, the defaults and the message queue of a profile are
// written by whoever runs on it, and two writers would lose each other's changes. Held for
// the life of the process (the kernel drops it when the process ends, however it ends).
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qn {

// Why the current profile's folders (Config::dataDir(), configDir()) cannot hold a profile, in
// one line ("cannot create or write the folder …"); nothing when they can. Every save of a
// run would fail quietly in a folder this user cannot write.
std::optional<std::string> profileFoldersProblem();

class ProfileLock {
 public:
  // The lock, or why there is none: another process holds it (`held`), or the lock file
  // cannot be opened at all (`problem`, said at once: waiting would not change it).
  struct Attempt {
    std::unique_ptr<ProfileLock> lock;
    std::string problem;
    bool held() const { return !lock && problem.empty(); }
  };
  // Takes the lock of the current profile (Config::dataDir()), waiting up to `wait` while
  // another process holds it.
  static Attempt acquire(std::chrono::milliseconds wait);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  explicit ProfileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qn
