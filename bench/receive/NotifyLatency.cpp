// How long a message takes from being stored at the peer to "kQuarnelMessageReceived" on the
// client, on loopback: the held long poll answers, the list is fetched over TLS and the
// message is stored on the main thread. 100 messages, one at a time; prints the median and
// the 99th percentile. It never fails on time.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "BenchArgs.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Operations/GetMessagesOperation.h"
#include "PeerServer.h"
#include "TestEnvironment.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

int main(int argc, char** argv) {
  qn::bench::BenchArgs(argc, argv,
                       "usage: bench_receive_notify_latency\n"
                       "From a message stored at an in-process peer to its arrival on the client, "
                       "100 times;\nprints the median and the 99th percentile.\n")
      .none();
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  constexpr int kMessages = 100;

  qn::test::TestEnvironment env;
  // The product's log lines are not this benchmark's output.
  qn::setLogSink([](std::string_view) {});
  qn::peer::PeerOptions options;
  options.stateDir = env.dir() / "peer";
  qn::peer::PeerServer peer(options);
  peer.start();
  auto& config = qn::Config::shared();
  config.set("api_base", peer.apiBase());
  config.set("ca_file", peer.caFile().string());
  config.set("push_ports", fmt::format("{},{}", peer.pushPorts()[0], peer.pushPorts()[1]));
  qn::NetworkClient::storeUsername("bench", "secret");
  peer.state().setPassword("bench", "secret");

  auto& delegate = qn::MainAppDelegate::shared();
  delegate.initialized = true;
  delegate.observeIncomingMessages();
  int received = 0;
  qn::ObserverSet observers;
  observers.add(std::string(qn::kQuarnelMessageReceived),
                [&](const qn::Notification&) { ++received; });
  delegate.remoteNotificationsUnsupported();

  auto pollHeld = [&] {
    return env.runUntil([&] {
      auto polls = peer.requests().forPath("http/NewMessages");
      return !polls.empty() && !polls.back().finished && polls.back().status == 0 &&
             polls.back().headers.count("Authorization");
    });
  };
  std::vector<double> ms;
  for (int i = 0; i < kMessages; ++i) {
    if (!pollHeld()) {
      fmt::print("the long poll did not come back after message {}\n", i);
      return 1;
    }
    int before = received;
    auto start = Clock::now();
    peer.state().storeMessage("bench", "u2", "AUDIO");
    if (!env.runUntil([&] { return received > before; }, 10s)) {
      fmt::print("message {} did not arrive\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  fmt::print("notify latency over {} messages: median {:.2f} ms, p99 {:.2f} ms, max {:.2f} ms\n",
             ms.size(), ms[ms.size() / 2], ms[(ms.size() * 99) / 100 - 1], ms.back());
  qn::GetMessagesOperation::stopEndlessPoll();
  env.runUntil([] { return !qn::GetMessagesOperation::endlessPollRunning(); });
  delegate.releaseStore();
  return 0;
}
