/*
 * Uses rtnetlink in two ways. kernelHasRouteTo opens a short-lived socket, sends one RTM_GETROUTE
 * for a single address and maps the one reply to true, false or nothing. RouteChangeSocket keeps a
 * nonblocking socket bound to the link, address and route groups; its owner polls fd() and calls
 * drain() after each wakeup.
 */
#include "platform/RouteTable.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qn {

namespace {
struct RouteRequest {
  nlmsghdr header;
  rtmsg route;
  // Room for one RTA_DST attribute: an IPv6 address needs RTA_LENGTH(16), which is 20 bytes.
  char attributes[64];
};

// Closes the descriptor on every path out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
}  // namespace

std::optional<bool> kernelHasRouteTo(const sockaddr& address) {
  const void* bytes = nullptr;
  std::size_t length = 0;
  if (address.sa_family == AF_INET) {
    bytes = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    length = sizeof(in_addr);
  } else if (address.sa_family == AF_INET6) {
    bytes = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    length = sizeof(in6_addr);
  } else {
    return std::nullopt;
  }
  Fd s{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
  if (s.fd < 0) return std::nullopt;
  timeval timeout{1, 0};  // the kernel answers at once; this only bounds a broken socket
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  RouteRequest request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = 1;
  request.route.rtm_family = static_cast<unsigned char>(address.sa_family);
  // A prefix as long as the address (32 or 128 bits) asks for the route to that one host.
  request.route.rtm_dst_len = static_cast<unsigned char>(length * 8);
  auto* destination = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) +
                                                NLMSG_ALIGN(request.header.nlmsg_len));
  destination->rta_type = RTA_DST;
  destination->rta_len = static_cast<unsigned short>(RTA_LENGTH(length));
  std::memcpy(RTA_DATA(destination), bytes, length);
  request.header.nlmsg_len = NLMSG_ALIGN(request.header.nlmsg_len) + RTA_LENGTH(length);
  if (::send(s.fd, &request, request.header.nlmsg_len, 0) < 0) return std::nullopt;

  alignas(nlmsghdr) char reply[8192];
  ssize_t n = ::recv(s.fd, reply, sizeof reply, 0);
  if (n < static_cast<ssize_t>(sizeof(nlmsghdr))) return std::nullopt;
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  if (!NLMSG_OK(header, static_cast<unsigned>(n))) return std::nullopt;
  if (header->nlmsg_type == NLMSG_ERROR) {
    int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
    // Netlink reports a negated errno. Only the no-route answers give false; any other error means
    // the kernel could not be asked.
    if (error == ENETUNREACH || error == EHOSTUNREACH || error == EACCES) return false;
    return std::nullopt;
  }
  if (header->nlmsg_type != RTM_NEWROUTE) return std::nullopt;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  // A found route still counts as none when its type rejects or drops packets.
  return route->rtm_type != RTN_UNREACHABLE && route->rtm_type != RTN_PROHIBIT &&
         route->rtm_type != RTN_BLACKHOLE;
}

RouteChangeSocket::RouteChangeSocket() {
  // Nonblocking, so drain stops at an empty queue instead of waiting.
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    ::close(fd_);
    // Without membership in the groups, no change would arrive, so the socket is dropped and fd()
    // reports -1.
    fd_ = -1;
  }
}

RouteChangeSocket::~RouteChangeSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void RouteChangeSocket::drain() {
  char buffer[8192];
  while (fd_ >= 0 && ::recv(fd_, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace qn
