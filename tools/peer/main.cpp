// ombrel-peer: the local service for trying the client out and for end-to-end runs.
// Usage: ombrel-peer [--bind ADDR] [--api-port N] [--push-ports A,B] [--state-dir DIR]
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "PeerServer.h"
#include "platform/ConfigDefaults.h"

int main(int argc, char** argv) {
  qn::peer::PeerOptions options;
  options.apiPort = qn::kPeerApiPort;
  options.pushPorts = {qn::kPeerPushPorts[0], qn::kPeerPushPorts[1]};
  options.stateDir = qn::localPeerDir();
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
        return args[++i];
      };
      if (args[i] == "--bind")
        options.bindAddress = value();
      else if (args[i] == "--api-port")
        options.apiPort = std::stoi(value());
      else if (args[i] == "--state-dir")
        options.stateDir = value();
      else if (args[i] == "--push-ports") {
        auto v = value();
        auto comma = v.find(',');
        if (comma == std::string::npos) throw std::invalid_argument("--push-ports takes A,B");
        options.pushPorts = {std::stoi(v.substr(0, comma)), std::stoi(v.substr(comma + 1))};
      } else {
        throw std::invalid_argument("unknown argument " + args[i]);
      }
    }
    // Wait for a stop signal on this thread; the server's threads never see the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    qn::peer::PeerServer server(options);
    server.start();
    fmt::print("ombrel-peer: API {} ; push http://{}:{} and :{} ; CA {}\n", server.apiBase(),
               options.bindAddress, server.pushPorts()[0], server.pushPorts()[1],
               server.caFile().string());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
  } catch (const std::exception& e) {
    fmt::print(stderr, "ombrel-peer: {}\n", e.what());
    return 1;
  }
  return 0;
}
