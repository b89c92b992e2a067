#pragma once
// The kernel's routing table over rtnetlink: whether a route leads to an address, and a
// socket that becomes readable when links, addresses or routes change.
#include <sys/socket.h>

#include <optional>

namespace qn {

// True when the kernel would route a packet to `address` (as `ip route get` asks); false
// when it answers unreachable; nothing when netlink cannot be asked.
std::optional<bool> kernelHasRouteTo(const sockaddr& address);

// A netlink socket subscribed to link, address and route changes; closes itself.
class RouteChangeSocket {
 public:
  RouteChangeSocket();
  ~RouteChangeSocket();
  RouteChangeSocket(const RouteChangeSocket&) = delete;
  RouteChangeSocket& operator=(const RouteChangeSocket&) = delete;
  int fd() const { return fd_; }  // -1 when netlink is not available
  // Reads every pending change message; their contents do not matter, only that they came.
  void drain();

 private:
  int fd_ = -1;
};

}  // namespace qn
