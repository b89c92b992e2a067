#include "platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include <fmt/format.h>

namespace qn {

namespace {
// Never destroyed: the sound libraries' threads may still log while the process ends (a
// stream whose device went away is never closed, and its thread runs until the last moment).
std::mutex& logMutex() {
  static auto& m = *new std::mutex;
  return m;
}
std::function<void(std::string_view)>& sink() {
  static auto& s = *new std::function<void(std::string_view)>;
  return s;
}
int logFd = -1;

// ISO 8601 in UTC with milliseconds, such as 2026-12-15T04:03:09.123Z.
std::string timeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:03}Z", text, ms.count());
}
}  // namespace

void logLine(std::string_view line) {
  // A file is read later, often beside another process's: each line says when, on standard
  // error (ombrel-cli --verbose) as in the file.
  const std::string text = fmt::format("{} {}\n", timeStamp(), line);
  std::lock_guard lock(logMutex());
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
  std::lock_guard lock(logMutex());
  if (logFd >= 0) ::close(logFd);
  logFd = fd;
}

void setLogSink(std::function<void(std::string_view)> s) {
  std::lock_guard lock(logMutex());
  sink() = std::move(s);
}

}  // namespace qn
