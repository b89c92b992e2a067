#include "platform/ProfileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "platform/Config.h"
#include "platform/PropertyList.h"

namespace qn {

namespace {

bool usableFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::optional<std::string> profileFoldersProblem() {
  auto& config = Config::shared();
  for (const auto& dir : {config.dataDir(), config.configDir()}) {
    if (usableFolder(dir)) continue;
    // The profile (or the XDG folder) that holds it is a file: nothing could be made there.
    std::error_code ec;
    const auto holder = dir.parent_path();
    if (std::filesystem::exists(holder, ec) && !std::filesystem::is_directory(holder, ec))
      return fmt::format("cannot use {}: it is not a folder", holder.string());
    return fmt::format("cannot create or write the folder {}", dir.string());
  }
  return std::nullopt;
}

ProfileLock::Attempt ProfileLock::acquire(std::chrono::milliseconds wait) {
  const auto file = Config::shared().dataDir() / "profile.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    if (auto folder = profileFoldersProblem()) return {nullptr, *folder};
    return {nullptr, fmt::format("cannot open the profile's lock file {}: {}", file.string(),
                                 std::strerror(error))};
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return {};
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
  return {std::unique_ptr<ProfileLock>(new ProfileLock(fd)), {}};
}

ProfileLock::~ProfileLock() {
  ::close(fd_);
}

}  // namespace qn
