#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace qn {

namespace {
std::mutex logMutex;
std::function<void(std::string_view)>& sink() {
  static std::function<void(std::string_view)> s;
  return s;
}
int logFd = -1;
}  // namespace

void logLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(logMutex);
  if (sink()) {
    sink()(line);
  } else if (logFd >= 0) {
    ssize_t ignored = ::write(logFd, text.data(), text.size());
    (void)ignored;
  } else {
    std::fwrite(text.data(), 1, text.size(), stderr);
  }
}

void setLogFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  std::lock_guard lock(logMutex);
  if (logFd >= 0) ::close(logFd);
  logFd = fd;
}

void setLogSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(logMutex);
  sink() = std::move(s);
}

}  // namespace qn
