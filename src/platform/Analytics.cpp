/*
 * Collects records under one mutex: each gets a time and joins a list of the last 256, and, when
 * this run is sampled and a file is set, waits as a JSON line until dispatch() appends the batch
 * to the file.
 */
#include "platform/Analytics.h"

#include <fcntl.h>
#include <unistd.h>

#include <random>

#include "platform/Value.h"

namespace qn {

namespace {
constexpr std::size_t kRecentLimit = 256;
constexpr std::size_t kPendingLimit = 64;  // flush on our own past this many
}  // namespace

Analytics& Analytics::shared() {
  // Never destroyed, for the same reason as the defaults: workers record events until the
  // process is gone.
  static auto* analytics = new Analytics();
  return *analytics;
}

void Analytics::start(std::string trackingId, std::filesystem::path file,
                      double sampleRatePercent) {
  std::random_device rd;
  // Drawn once per start(): with 25, about one run in four writes to the file; 100 always does, 0
  // never.
  bool sampled = std::uniform_real_distribution<double>(0, 100)(rd) < sampleRatePercent;
  std::lock_guard lock(mutex_);
  trackingId_ = std::move(trackingId);
  file_ = std::move(file);
  sampled_ = sampled;
}

void Analytics::event(std::string category, std::string action, std::optional<std::string> label,
                      std::optional<double> value) {
  nlohmann::json e = {{"type", "event"}, {"category", category}, {"action", action}};
  if (label) e["label"] = *label;
  if (value) e["value"] = *value;
  record(std::move(e));
}

void Analytics::screen(std::string path) {
  record({{"type", "screen"}, {"path", path}});
}

void Analytics::exception(std::string description, bool fatal) {
  record({{"type", "exception"}, {"description", description}, {"fatal", fatal}});
}

void Analytics::record(nlohmann::json entry) {
  entry["time"] = Date::now().secondsSince1970;
  bool flush = false;
  {
    std::lock_guard lock(mutex_);
    recent_.push_back(entry);
    if (recent_.size() > kRecentLimit) recent_.erase(recent_.begin());
    // Unsampled runs still keep recent records for diagnostics.
    if (!sampled_ || file_.empty()) return;
    entry["tid"] = trackingId_;
    // Replace invalid UTF-8 rather than throw: descriptions can carry outside text.
    pending_.push_back(entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    flush = pending_.size() >= kPendingLimit;
  }
  // dispatch() takes mutex_ itself, so it runs only after the lock is released.
  if (flush) dispatch();
}

void Analytics::dispatch() {
  std::lock_guard lock(mutex_);
  if (pending_.empty() || file_.empty()) return;
  int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // If the file cannot be opened, the lines stay pending for the next dispatch.
  if (fd < 0) return;  // analytics never fails the caller
  std::string text;
  for (const auto& line : pending_) text += line + "\n";
  ssize_t ignored = ::write(fd, text.data(), text.size());
  (void)ignored;
  ::close(fd);
  // Pending lines are dropped after one write attempt, even a failed or short one.
  pending_.clear();
}

std::vector<nlohmann::json> Analytics::recent() const {
  std::lock_guard lock(mutex_);
  return recent_;
}

void Analytics::clearRecent() {
  std::lock_guard lock(mutex_);
  recent_.clear();
}

}  // namespace qn
