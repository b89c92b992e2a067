// The online check against real routing tables: a network namespace of the test's own has
// only a loopback interface (down), so nothing but loopback can be reached until the test
// adds a route.
#include "platform/Reachability.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace qn {
namespace {

using Status = Reachability::Status;

struct DecisionCase {
  const char* name;
  bool loopback;
  std::optional<Connectivity> networkManager;
  std::optional<bool> route;
  Status expected;
};

class ReachabilityDecision : public testing::TestWithParam<DecisionCase> {};

TEST_P(ReachabilityDecision, LoopbackThenNetworkManagerThenTheRoute) {
  const auto& c = GetParam();
  EXPECT_EQ(decideReachability(c.loopback, c.networkManager, c.route), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReachabilityDecision,
    testing::Values(
        DecisionCase{"LoopbackEvenWhenOffline", true, Connectivity::None, false, Status::Reachable},
        DecisionCase{"NetworkManagerNone", false, Connectivity::None, true, Status::NotReachable},
        DecisionCase{"NetworkManagerFull", false, Connectivity::Full, false, Status::Reachable},
        DecisionCase{"CaptivePortalStillOnline", false, Connectivity::Portal, std::nullopt,
                     Status::Reachable},
        DecisionCase{"LimitedAsksTheRoute", false, Connectivity::Limited, false,
                     Status::NotReachable},
        DecisionCase{"NoNetworkManagerRoute", false, std::nullopt, true, Status::Reachable},
        DecisionCase{"NoNetworkManagerNoRoute", false, std::nullopt, false, Status::NotReachable},
        DecisionCase{"NothingAnswers", false, Connectivity::Unknown, std::nullopt,
                     Status::Unknown}),
    [](const auto& row) { return std::string(row.param.name); });

// Runs `body` in a child process inside a new network namespace and hands back what it
// returned; "SKIP: why" when no namespace can be made here.
std::string inOwnNetworkNamespace(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "SKIP: no pipe";
  pid_t child = ::fork();
  if (child < 0) return "SKIP: no fork";
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string answer;
    // As root a namespace of its own; otherwise inside a user namespace where we are root.
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      answer = std::string("SKIP: network namespaces cannot be made here (") +
               std::strerror(errno) + ")";
    else
      answer = body();
    if (::write(pipeFds[1], answer.data(), answer.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

const char* letter(Status s) {
  return s == Status::Reachable ? "R" : s == Status::NotReachable ? "N" : "?";
}

// Waits for the notifier to reach `wanted`; the bound only stops a broken run.
Status waitFor(const Reachability& r, Status wanted) {
  for (int i = 0; i < 300 && r.currentStatus() != wanted; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return r.currentStatus();
}

TEST(ReachabilityNamespace, OnlyLoopbackIsReachableUntilARouteLeadsToTheService) {
  const std::string remote = "https://192.0.2.10:8443/QuarnelServer/";
  std::string seen = inOwnNetworkNamespace([&] {
    std::string out;
    auto measure = [&](const char* name, const std::string& base) {
      out += std::string(name) + "=" + letter(measureReachability(base, false)) + " ";
    };
    measure("remote", remote);
    measure("unresolvable", "https://ombrel.invalid/QuarnelServer/");
    measure("v4loopback", "https://127.0.0.1:8443/QuarnelServer/");
    measure("v6loopback", "https://[::1]:8443/QuarnelServer/");
    measure("localhost", "https://localhost:8443/QuarnelServer/");

    Reachability watched({[&] { return remote; }, false});
    watched.startNotifier();
    out += std::string("before=") + letter(waitFor(watched, Status::NotReachable)) + " ";
    if (std::system("ip link set lo up && ip route add 192.0.2.0/24 dev lo") != 0)
      return out + "(ip failed)";
    out += std::string("after=") + letter(waitFor(watched, Status::Reachable));
    watched.stopNotifier();
    return out;
  });
  if (seen.starts_with("SKIP")) GTEST_SKIP() << seen;
  EXPECT_EQ(seen, "remote=N unresolvable=N v4loopback=R v6loopback=R localhost=R before=N after=R");
}

}  // namespace
}  // namespace qn
