#pragma once
// Plain log lines without levels. Never pass a password, token or key: there is no
// redaction downstream.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string_view>

namespace qn {

void logLine(std::string_view line);

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  logLine(fmt::format(format, std::forward<Args>(args)...));
}

// Where lines go, each time-stamped (ISO 8601, UTC, milliseconds): stderr by default; a file
// (0600, appended) for the front ends; a capture function for tests (without the stamp).
// Thread-safe.
void setLogFile(const std::filesystem::path& path);
void setLogSink(std::function<void(std::string_view)> sink);

}  // namespace qn
