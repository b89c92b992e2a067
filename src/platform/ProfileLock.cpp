#include "platform/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <thread>

#include "platform/Config.h"
#include "platform/PropertyList.h"

namespace qn {

std::unique_ptr<ProfileLock> ProfileLock::acquire(std::chrono::milliseconds wait) {
  const auto file = Config::shared().dataDir() / "profile.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Ours now: no other process writes the profile, so a temporary beside one of the files
  // written whole is what an ended process left mid-write.
  const auto& config = Config::shared();
  for (const auto& written :
       {config.configDir() / "defaults.plist", config.configDir() / "keychain.plist",
        config.configDir() / "keychain-store", config.dataDir() / "usersounds.plist",
        config.dataDir() / "cookies.txt"})
    removeInterruptedWrites(written);
  return std::unique_ptr<ProfileLock>(new ProfileLock(fd));
}

ProfileLock::~ProfileLock() {
  ::close(fd_);
}

}  // namespace qn
