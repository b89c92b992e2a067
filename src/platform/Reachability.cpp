#include "platform/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <chrono>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
constexpr auto kPollInterval = std::chrono::seconds(2);
}

Reachability& Reachability::shared() {
  static Reachability reachability;
  return reachability;
}

Reachability::~Reachability() {
  stopNotifier();
}

Reachability::Status Reachability::currentStatus() const {
  int forced = override_.load();
  if (forced >= 0) return static_cast<Status>(forced);
  return measure();
}

// Reachable when any interface other than loopback is up with an address. A machine with
// loopback only still reaches a service on loopback, which the client checks by its own
// requests; it is reported NotReachable here only when no interface at all is up.
Reachability::Status Reachability::measure() const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Status::Unknown;
  bool external = false, loopback = false;
  for (auto* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP)) continue;
    if (ifa->ifa_flags & IFF_LOOPBACK)
      loopback = true;
    else if (ifa->ifa_flags & IFF_RUNNING)
      external = true;
  }
  freeifaddrs(list);
  if (external || loopback) return Status::Reachable;
  return Status::NotReachable;
}

void Reachability::startNotifier() {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable()) return;
  stop_ = false;
  last_ = currentStatus();
  watcher_ = std::thread([this] { watch(); });
}

void Reachability::stopNotifier() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  if (watcher_.joinable() && watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
}

void Reachability::setOverride(std::optional<Status> status) {
  override_ = status ? static_cast<int>(*status) : -1;
  cv_.notify_all();
}

void Reachability::watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    cv_.wait_for(lock, kPollInterval);
    if (stop_) break;
    Status now = currentStatus();
    if (now != last_.exchange(now) && RunLoop::hasMain())
      NotificationCenter::defaultCenter().postOnMainThread(
          std::string(kReachabilityChangedNotification));
  }
}

}  // namespace qn
