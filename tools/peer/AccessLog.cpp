/*
 * Writes one line per finished exchange to a file opened once in append mode. The write method
 * builds the whole line before it takes the mutex, then puts and flushes it under the lock, so
 * lines from concurrent writers never interleave.
 */
#include "AccessLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

namespace qn::peer {

namespace {

// The request log keeps the monotonic clock; the line gives wall time, comparable with the
// clients' own logs on the same machine.
std::string wallMicros(const std::optional<std::chrono::steady_clock::time_point>& at) {
  if (!at) return "-";
  // Works by offset: the steady-clock time elapsed since `at` is subtracted from the current wall
  // time, so a request that arrived 2500 µs ago logs now minus 2500 µs.
  const auto wall = std::chrono::system_clock::now() -
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::steady_clock::now() - *at);
  return std::to_string(
      std::chrono::duration_cast<std::chrono::microseconds>(wall.time_since_epoch()).count());
}

}  // namespace

AccessLog::AccessLog(const std::filesystem::path& path) {
  // O_APPEND puts every write at the end of the file, and O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) file_ = ::fdopen(fd, "a");
  if (!file_) {
    // If fdopen fails, the descriptor is still open, so it is closed here before the throw.
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot write the request log " + path.string());
  }
}

AccessLog::~AccessLog() {
  std::fclose(file_);
}

void AccessLog::write(const LoggedRequest& request) {
  std::string messageID;
  // A later messageID value overwrites an earlier one, so the last one wins.
  for (const auto& [key, value] : request.query)
    if (key == "messageID") messageID = " messageID=" + value;
  const std::string line = fmt::format("{} {} {} {} {} {}{}\n", wallMicros(request.arrived),
                                       wallMicros(request.bodyEnded), wallMicros(request.answered),
                                       request.status, request.method, request.path, messageID);
  std::lock_guard lock(mutex_);
  std::fputs(line.c_str(), file_);
  std::fflush(file_);
}

}  // namespace qn::peer
