#pragma once
// Whether the network can be reached. Unknown counts as online. A watcher posts
// kReachabilityChangedNotification on the main thread when the status changes.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace qn {

inline constexpr std::string_view kReachabilityChangedNotification =
    "kReachabilityChangedNotification";

class Reachability {
 public:
  enum class Status { Unknown, NotReachable, Reachable };

  static Reachability& shared();
  ~Reachability();

  Status currentStatus() const;
  bool isOnline() const { return currentStatus() != Status::NotReachable; }
  // Starts the watcher (once); later calls do nothing.
  void startNotifier();
  void stopNotifier();
  // Tests and the headless front end pin the status; nothing restores the live reading.
  void setOverride(std::optional<Status> status);

 private:
  Status measure() const;
  void watch();
  std::atomic<int> override_{-1};
  std::atomic<Status> last_{Status::Unknown};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace qn
