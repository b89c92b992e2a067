// ombrel-peer: the local service for trying the client out and for end-to-end runs.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "PeerServer.h"
#include "platform/Config.h"
#include "platform/ConfigDefaults.h"

namespace {

void printUsage() {
  fmt::print(
      "usage: ombrel-peer [--bind ADDR] [--api-port N] [--push-ports A,B] [--state-dir DIR]\n"
      "                   [--request-log FILE]\n"
      "The local service on loopback: the API over HTTPS with a test CA made at each start,\n"
      "the push host over plain HTTP on two ports. Accounts, registrations, friends and\n"
      "messages are kept in the state folder (state.sqlite), so a restart loses none; ends\n"
      "on SIGINT or SIGTERM.\n"
      "Its first line names the API, the push ports and the CA file.\n"
      "options:\n"
      "  --bind ADDR        IPv4 address to listen on (default 127.0.0.1)\n"
      "  --api-port N       HTTPS API port (default {}; 0: any free port)\n"
      "  --push-ports A,B   the push host's two ports (default {},{}; 0: any free port)\n"
      "  --state-dir DIR    where the service's data is kept, and ca.pem is written\n"
      "                     once the ports are bound\n"
      "                     (default {}, where a client's default ca_file looks)\n"
      "  --request-log FILE append one line per finished request: arrival, body end and\n"
      "                     reply times (microseconds since 1970), status, method, path\n"
      "  --help             this text\n"
      "With no options it meets an ombrel-cli or ombrel that has no settings of its own.\n",
      qn::kPeerApiPort, qn::kPeerPushPorts[0], qn::kPeerPushPorts[1],
      qn::localPeerDir().value_or("$HOME/.local/share/ombrel-peer").string());
}

// A mistake on the command line, said in one line with where the usage is.
class UsageMistake : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A port number 0..65535, or an error naming the option.
int portFrom(const std::string& option, const std::string& text) {
  int port = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535)
    throw UsageMistake(
        fmt::format("{} takes a port number from 0 to 65535, not \"{}\"", option, text));
  return port;
}

// Empty when this machine has the address, else why it cannot be bound: said as the address's
// fault before any port is tried.
std::string unboundAddress(const in_addr& address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr = address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  const int error = errno;
  ::close(fd);
  return bound || error != EADDRNOTAVAIL ? "" : std::strerror(error);
}

// Made (0700) when missing; false when it cannot be made or written.
bool usableFolder(const std::filesystem::path& dir) {
  qn::ensurePrivateDirectory(dir);
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// The outermost folder of `dir` that is not there yet: what making `dir` makes. Nothing when
// `dir` is there.
std::optional<std::filesystem::path> outermostMissing(const std::filesystem::path& dir) {
  std::optional<std::filesystem::path> missing;
  std::error_code ec;
  for (auto at = dir; !at.empty() && !std::filesystem::exists(at, ec) && !ec;
       at = at.parent_path()) {
    missing = at;
    if (at == at.parent_path()) break;
  }
  return missing;
}

}  // namespace

int main(int argc, char** argv) {
  qn::peer::PeerOptions options;
  options.apiPort = qn::kPeerApiPort;
  options.pushPorts = {qn::kPeerPushPorts[0], qn::kPeerPushPorts[1]};
  // Empty without a home: then only --state-dir gives the state a place.
  options.stateDir = qn::localPeerDir().value_or(std::filesystem::path());
  options.keepState = true;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked for help: the usage, whatever else the line holds.
  if (qn::askedForHelp(args)) {
    printUsage();
    return 0;
  }
  try {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string option = args[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= args.size()) throw UsageMistake(option + " needs a value");
        return args[++i];
      };
      if (option == "--bind") {
        options.bindAddress = value();
        in_addr parsed{};
        if (inet_pton(AF_INET, options.bindAddress.c_str(), &parsed) != 1)
          throw UsageMistake(fmt::format(
              "--bind takes an IPv4 address such as 127.0.0.1, not \"{}\"", options.bindAddress));
        if (const auto problem = unboundAddress(parsed); !problem.empty())
          throw UsageMistake(fmt::format("--bind {}: not an address of this machine: {}",
                                         options.bindAddress, problem));
      } else if (option == "--api-port") {
        options.apiPort = portFrom(option, value());
      } else if (option == "--state-dir") {
        const auto dir = value();
        if (dir.empty()) throw UsageMistake("--state-dir needs a folder, not an empty text");
        // The CA's path the first line names holds from any working folder.
        options.stateDir = std::filesystem::absolute(dir);
      } else if (option == "--request-log") {
        options.requestLog = value();
        if (options.requestLog.empty())
          throw UsageMistake("--request-log needs a file, not an empty text");
      } else if (option == "--push-ports") {
        auto v = value();
        auto comma = v.find(',');
        if (comma == std::string::npos) throw UsageMistake("--push-ports takes two ports: A,B");
        options.pushPorts = {portFrom(option, v.substr(0, comma)),
                             portFrom(option, v.substr(comma + 1))};
      } else {
        throw UsageMistake("unknown option " + option);
      }
    }
    if (options.stateDir.empty())
      throw UsageMistake(
          fmt::format("{}: set HOME or XDG_DATA_HOME, or give --state-dir DIR", qn::kNoHomeFolder));
    // Made for this run, and gone again when the peer does not start.
    const auto made = outermostMissing(options.stateDir);
    // Said before anything starts, in place of a raw filesystem error later.
    if (!usableFolder(options.stateDir)) {
      fmt::print(stderr, "ombrel-peer: cannot create or write the state folder {} (--state-dir)\n",
                 options.stateDir.string());
      return 1;
    }
    // Wait for a stop signal on this thread; the server's threads never see the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::optional<qn::peer::PeerServer> server;
    try {
      server.emplace(options);
      server->start();
    } catch (...) {
      server.reset();
      std::error_code ec;
      if (made) std::filesystem::remove_all(*made, ec);
      throw;
    }
    fmt::print("ombrel-peer: API {} ; push http://{}:{} and :{} ; CA {}\n", server->apiBase(),
               options.bindAddress, server->pushPorts()[0], server->pushPorts()[1],
               server->caFile().string());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server->stop();
  } catch (const UsageMistake& e) {
    fmt::print(stderr, "ombrel-peer: {} (ombrel-peer --help shows the usage)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    fmt::print(stderr, "ombrel-peer: {}\n", e.what());
    return 1;
  } catch (...) {
    fmt::print(stderr, "ombrel-peer: stopped by an unexpected failure\n");
    return 1;
  }
  return 0;
}
