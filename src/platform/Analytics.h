#pragma once
// Usage analytics: events, screen views and non-fatal exceptions. On Linux they are written
// as JSON lines to analytics.jsonl in the data folder; dispatch() flushes. Thread-safe.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qn {

class Analytics {
 public:
  static Analytics& shared();

  void start(std::string trackingId, std::filesystem::path file, double sampleRatePercent = 100);
  void event(std::string category, std::string action, std::optional<std::string> label = {},
             std::optional<double> value = {});
  void screen(std::string path);
  void exception(std::string description, bool fatal);
  void dispatch();

  // The most recent records, oldest first (the last 256), for tests and diagnostics.
  std::vector<nlohmann::json> recent() const;
  void clearRecent();

 private:
  void record(nlohmann::json entry);
  mutable std::mutex mutex_;
  std::string trackingId_;
  std::filesystem::path file_;
  bool sampled_ = true;
  std::vector<std::string> pending_;
  std::vector<nlohmann::json> recent_;
};

}  // namespace qn
