#include "Operations/UploadMark.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "platform/Config.h"
#include "platform/Log.h"

namespace qn {

std::filesystem::path UploadMark::folder() {
  return Config::shared().dataDir() / "uploads-under-way";
}

UploadMark::UploadMark() {
  static std::atomic<unsigned> next{0};
  const auto dir = folder();
  ensurePrivateDirectory(dir);
  auto file = dir / (std::to_string(::getpid()) + "-" + std::to_string(next++));
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log("Could not mark an upload under way in {}", dir.string());
    return;
  }
  ::close(fd);
  file_ = std::move(file);
}

void UploadMark::clear() {
  if (!file_) return;
  std::error_code ec;
  std::filesystem::remove(*file_, ec);
  file_.reset();
}

bool UploadMark::takeLeftOver() {
  bool found = false;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), ec)) {
    found = true;
    std::error_code removed;
    std::filesystem::remove(entry.path(), removed);
  }
  return found;
}

}  // namespace qn
