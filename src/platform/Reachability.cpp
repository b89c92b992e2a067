/*
 * Measures whether the configured service can be reached and keeps that answer current.
 * measureReachability resolves the host, takes an all-loopback host as reachable, then asks
 * NetworkManager and, failing a clear answer, the kernel's routes; decideReachability turns those
 * inputs into a Status. Once startNotifier runs, a watcher thread stores each result in last_ and
 * measured_, which currentStatus reads; stopNotifier wakes it through an eventfd and joins it.
 */
#include "platform/Reachability.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Config.h"
#include "platform/NotificationCenter.h"
#include "platform/RouteTable.h"
#include "platform/RunLoop.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    auto a = ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    return (a >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) return a.s6_addr[12] == 127;
  }
  return false;
}

// The host's addresses: an address literal as it stands, a name through the resolver.
std::vector<sockaddr_storage> addressesOf(std::string host) {
  // An IPv6 literal from a URL, such as "[::1]", loses its brackets, since getaddrinfo takes "::1"
  // bare.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  std::vector<sockaddr_storage> out;
  addrinfo hints{};
  // No family is set, so IPv4 and IPv6 answers both come back; the stream type keeps one entry per
  // address.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (auto* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage address{};
    std::memcpy(&address, ai->ai_addr, ai->ai_addrlen);
    out.push_back(address);
  }
  ::freeaddrinfo(list);
  return out;
}

// A route to any of `addresses`: true when one has one, false when all are unreachable.
std::optional<bool> routeToAny(const std::vector<sockaddr_storage>& addresses) {
  std::optional<bool> answer;
  for (const auto& address : addresses) {
    auto route = kernelHasRouteTo(reinterpret_cast<const sockaddr&>(address));
    // One routed address settles it. An address answered as unreachable turns the result to false;
    // one that netlink could not ask changes nothing, so if every ask fails the result is nothing.
    if (route == true) return true;
    if (route) answer = false;
  }
  return answer;
}

// Documentation addresses stand for "anywhere beyond this machine": only a default route
// (or a wider one) leads there, and asking for a route sends nothing.
std::vector<sockaddr_storage> addressesBeyond() {
  std::vector<sockaddr_storage> out(2);
  auto& v4 = reinterpret_cast<sockaddr_in&>(out[0]);
  v4.sin_family = AF_INET;
  ::inet_pton(AF_INET, "192.0.2.1", &v4.sin_addr);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(out[1]);
  v6.sin6_family = AF_INET6;
  ::inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
  return out;
}

}  // namespace

Reachability::Status decideReachability(bool serviceOnLoopback,
                                        std::optional<Connectivity> networkManager,
                                        std::optional<bool> routeToService) {
  // Order matters: loopback wins over NetworkManager's "none", and NetworkManager's clear answers
  // win over the route.
  if (serviceOnLoopback) return Reachability::Status::Reachable;
  if (networkManager == Connectivity::None) return Reachability::Status::NotReachable;
  if (networkManager == Connectivity::Portal || networkManager == Connectivity::Full)
    return Reachability::Status::Reachable;
  if (!routeToService) return Reachability::Status::Unknown;
  return *routeToService ? Reachability::Status::Reachable : Reachability::Status::NotReachable;
}

Reachability::Status measureReachability(std::string_view serviceBase, bool askNetworkManager) {
  auto origin = http::originOf(serviceBase);
  if (!origin) return Reachability::Status::Unknown;
  auto addresses = addressesOf(origin->host);
  bool loopback = !addresses.empty();
  for (const auto& a : addresses) loopback = loopback && isLoopback(a);
  if (loopback) return Reachability::Status::Reachable;
  auto networkManager =
      askNetworkManager ? networkManagerConnectivity() : std::optional<Connectivity>();
  if (networkManager == Connectivity::None || networkManager == Connectivity::Portal ||
      networkManager == Connectivity::Full)
    return decideReachability(false, networkManager, std::nullopt);
  // With no addresses, the question becomes whether any route leaves the machine at all.
  auto route = routeToAny(addresses.empty() ? addressesBeyond() : addresses);
  return decideReachability(false, networkManager, route);
}

Reachability& Reachability::shared() {
  static Reachability reachability;
  return reachability;
}

Reachability::Reachability() : Reachability(Options{}) {}

Reachability::Reachability(Options options) : options_(std::move(options)) {
  // The default reads "api_base" at every measurement, so a changed setting counts from the next
  // one.
  if (!options_.serviceBase) options_.serviceBase = [] { return Config::shared().get("api_base"); };
}

Reachability::~Reachability() {
  stopNotifier();
}

Reachability::Status Reachability::currentStatus() const {
  int forced = override_.load();
  // -1 means no override; any other value is a pinned Status.
  if (forced >= 0) return static_cast<Status>(forced);
  if (measured_) return last_;
  // The notifier's first measurement is on its way (and announced when it is in).
  if (running_) return Status::Unknown;
  // Without a notifier, this measures on the caller's thread, which may wait on name resolution.
  return measure();
}

Reachability::Status Reachability::measure() const {
  return measureReachability(options_.serviceBase(), options_.askNetworkManager);
}

void Reachability::startNotifier() {
  std::lock_guard lock(mutex_);
  if (watcher_.joinable()) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Set before the thread starts, so currentStatus answers Unknown instead of measuring on its own
  // until the first result lands.
  running_ = true;
  watcher_ = std::thread([this] { watch(); });
}

void Reachability::stopNotifier() {
  std::lock_guard lock(mutex_);
  if (!watcher_.joinable()) return;
  std::uint64_t one = 1;
  // Raising the eventfd counter makes the watcher's poll report POLLIN on its first descriptor, so
  // watch returns.
  if (::write(wakeFd_, &one, sizeof one) < 0) {
    // The eventfd cannot be full after one write; nothing else can fail here.
  }
  if (watcher_.get_id() != std::this_thread::get_id()) watcher_.join();
  ::close(wakeFd_);
  wakeFd_ = -1;
  running_ = false;
  // With running_ false too, currentStatus measures directly until a restarted notifier has
  // measured again.
  measured_ = false;
}

void Reachability::setOverride(std::optional<Status> status) {
  // nullopt stores -1, which currentStatus reads as no override.
  override_ = status ? static_cast<int>(*status) : -1;
}

void Reachability::watch() {
  RouteChangeSocket changes;
  for (;;) {
    Status now = measure();
    Status before = last_.exchange(now);
    // Only the first pass sees measured_ false; it announces unless the result is still Unknown,
    // which is what readers were given meanwhile.
    bool first = !measured_.exchange(true);
    // The loop is taken once: one that goes away meanwhile (the program ending) gets the task
    // and drops it, where asking for the main loop again would find none.
    if (first ? now != Status::Unknown : now != before)
      if (auto loop = RunLoop::mainHandle())
        loop->post([] {
          NotificationCenter::defaultCenter().post(std::string(kReachabilityChangedNotification));
        });
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {changes.fd(), POLLIN, 0}};
    // Without a route socket, only the wake descriptor is polled, leaving the timeout as the only
    // recheck.
    int ready = ::poll(fds, changes.fd() >= 0 ? 2 : 1,
                       static_cast<int>(std::chrono::milliseconds(kRecheckInterval).count()));
    if (ready > 0 && (fds[0].revents & POLLIN)) return;
    // Reading off the pending messages lets the next poll block again; a change, a timeout or a
    // poll error all lead to a new measurement.
    if (ready > 0 && (fds[1].revents & POLLIN)) changes.drain();
  }
}

}  // namespace qn
