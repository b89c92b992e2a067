#pragma once
// Whether the service can be reached. A service on loopback always can. Otherwise
// NetworkManager's connectivity decides where it gives a clear answer, and the kernel's
// routing table (a route to the service's host) where it does not. Unknown counts as online.
// The notifier's thread measures when links, addresses or routes change, and every
// kRecheckInterval, and posts kReachabilityChangedNotification on the main thread when the
// status changes.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/NetworkManager.h"

namespace qn {

inline constexpr std::string_view kReachabilityChangedNotification =
    "kReachabilityChangedNotification";

class Reachability {
 public:
  enum class Status { Unknown, NotReachable, Reachable };
  struct Options {
    std::function<std::string()> serviceBase;  // the configured "api_base" when empty
    bool askNetworkManager = true;
  };
  static constexpr std::chrono::seconds kRecheckInterval{10};

  static Reachability& shared();
  Reachability();
  explicit Reachability(Options options);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // The notifier's last measurement while it runs (so no caller waits on a lookup; Unknown
  // until its first is in), else a measurement now.
  Status currentStatus() const;
  bool isOnline() const { return currentStatus() != Status::NotReachable; }
  // Starts the notifier (once); later calls do nothing. It measures at once on its thread.
  void startNotifier();
  void stopNotifier();
  // Tests pin the status; nothing restores the live reading.
  void setOverride(std::optional<Status> status);

 private:
  Status measure() const;
  void watch();
  Options options_;
  std::atomic<int> override_{-1};
  std::atomic<Status> last_{Status::Unknown};
  std::atomic<bool> running_{false}, measured_{false};
  std::mutex mutex_;
  int wakeFd_ = -1;  // an eventfd that ends the notifier's wait
  std::thread watcher_;
};

// The decision, apart from where its inputs come from: loopback is reachable; NetworkManager's
// "none" is not, its "portal" and "full" are; with "limited", "unknown" or no answer the
// route decides, and without a route answer the status is unknown.
Reachability::Status decideReachability(bool serviceOnLoopback,
                                        std::optional<Connectivity> networkManager,
                                        std::optional<bool> routeToService);

// Measures now, for the service at the URL `serviceBase`. A host name that does not resolve
// counts as reachable when any route leads to the internet at large (the requests then
// report what is wrong).
Reachability::Status measureReachability(std::string_view serviceBase, bool askNetworkManager);

}  // namespace qn
