#pragma once
// One process per profile: the store, the defaults and the message queue of a profile are
// written by whoever runs on it, and two writers would lose each other's changes. Held for
// the life of the process (the kernel drops it when the process ends, however it ends).
#include <chrono>
#include <memory>

namespace qn {

class ProfileLock {
 public:
  // Takes the lock of the current profile (Config::dataDir()), waiting up to `wait` while
  // another process holds it; nothing when it is still held then.
  static std::unique_ptr<ProfileLock> acquire(std::chrono::milliseconds wait);
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  explicit ProfileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace qn
