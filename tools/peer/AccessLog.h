#pragma once
// One line per finished exchange, for people and scripts reading along: when the request
// arrived, when its body ended, when the reply was queued (microseconds since 1970, "-" when
// it never happened), the status, the method, the path and, when the request names one, the
// message ID. Other query values stay out: some carry tokens. Thread-safe.
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "RequestLog.h"

namespace qn::peer {

class AccessLog {
 public:
  // Appends to `path` (created 0600); throws std::runtime_error when it cannot be opened.
  explicit AccessLog(const std::filesystem::path& path);
  ~AccessLog();
  AccessLog(const AccessLog&) = delete;
  AccessLog& operator=(const AccessLog&) = delete;

  void write(const LoggedRequest& request);

 private:
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace qn::peer
