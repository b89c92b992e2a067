#pragma once
// A folder on a file system of its own, 1 MB as a small partition is: everything written
// under it shares that space, as a store, its write-ahead log and files beside it share a
// nearly full disk. Mounting needs root (as CI runs); a test without it is skipped.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

namespace qn::test {

class SmallDisk {
 public:
  static constexpr const char* kCannotMount = "cannot mount a small file system here (needs root)";

  explicit SmallDisk(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_);
    mounted_ =
        ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  std::uintmax_t freeBytes() const {
    struct statvfs fs {};
    return ::statvfs(dir_.c_str(), &fs) == 0 ? fs.f_bavail * fs.f_frsize : 0;
  }
  // Takes space until `kilobytes` are left.
  bool fillLeaving(std::uintmax_t kilobytes) {
    const std::uintmax_t free = freeBytes(), keep = kilobytes * 1024;
    if (free <= keep) return true;
    const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const bool filled = fd >= 0 && ::posix_fallocate(fd, 0, static_cast<off_t>(free - keep)) == 0;
    if (fd >= 0) ::close(fd);
    return filled;
  }
  // What fillLeaving took is free again.
  void free() { std::filesystem::remove(filler()); }

 private:
  std::filesystem::path filler() const { return dir_ / "filler"; }
  std::filesystem::path dir_;
  bool mounted_ = false;
};

}  // namespace qn::test
