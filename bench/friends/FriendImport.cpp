// A friends list of COUNT friends (default 50,000) as the friends download merges it: the CPU
// time of the merge, and how long the process takes to end when SIGTERM comes during it, with what
// the store then holds and whether a "played" mark queued just after the merge began reached the
// service (a peer in a process of its own). Each run is a child process of its own with the
// headless application and a fresh profile, as ombrel-cli runs; it never fails on time.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "BenchArgs.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNFriend.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/MarkMessageOperation.h"
#include "Operations/PendingServerWork.h"
#include "Operations/RegisterContactOperation.h"
#include "PeerServer.h"
#include "app/cli/HeadlessApp.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using Steady = std::chrono::steady_clock;
constexpr std::uint64_t kEarlierCheckinMs = 1700000000000;
constexpr std::uint64_t kLaterCheckinMs = 1700000100000;

std::string friendsList(int count, std::uint64_t checkinMs, const char* name) {
  std::string xml = "<ContactList>";
  for (int i = 0; i < count; ++i)
    xml += fmt::format(
        R"(<ContactResolution userID="{0}" name="{1} {0}" lastCheckin="{2}" senderTrustLevel="2">)"
        R"(<address>tel:+1555{0}</address></ContactResolution>)",
        100000 + i, name, checkinMs);
  return xml + "</ContactList>";
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The service the marks go to: a peer in a child process that lives until it is killed.
struct Service {
  pid_t pid;
  std::string apiBase, caFile, pushPorts;
  std::string messageID;  // a message to the bench account, to mark played
};

Service startService(const std::filesystem::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    setLogSink([](std::string_view) {});
    peer::PeerOptions options;
    options.stateDir = dir;
    peer::PeerServer peer(options);
    peer.start();
    peer.state().setPassword("bench", "secret");
    const std::string id = peer.state().storeMessage("bench", "u2", "AUDIO");
    const auto line = fmt::format("{}\n{}\n{},{}\n{}\n", peer.apiBase(), peer.caFile().string(),
                                  peer.pushPorts()[0], peer.pushPorts()[1], id);
    if (::write(fds[1], line.data(), line.size()) < 0) std::_Exit(3);
    ::close(fds[1]);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fds[0]);
  Service service{pid, "", "", "", ""};
  std::istringstream lines(text);
  if (!std::getline(lines, service.apiBase) || !std::getline(lines, service.caFile) ||
      !std::getline(lines, service.pushPorts) || !std::getline(lines, service.messageID)) {
    fmt::print(stderr, "bench_friend_import: the peer did not start\n");
    std::exit(1);
  }
  return service;
}

void useProfile(const std::filesystem::path& dir, const Service& service) {
  auto& config = Config::shared();
  config.useProfile(dir);
  config.set("api_base", service.apiBase);
  config.set("ca_file", service.caFile);
  config.set("push_host", "127.0.0.1");
  config.set("push_ports", service.pushPorts);
  config.set("keychain", "file");
  std::filesystem::create_directories(Config::shared().dataDir());
  std::filesystem::create_directories(Config::shared().configDir());
  setLogFile(Config::shared().dataDir() / "bench.log");
  UserDefaults::standard().load();
}

// The child: the application launched, an earlier list of `count` / 10 friends stored, then the
// list of `count` merged on the network queue while the main loop turns, and a message marked
// played as the merge begins. Writes "started" and, when it got there, the merge's CPU and wall
// time to `report`; ends through the application's termination step.
[[noreturn]] void runImport(const std::filesystem::path& dir, const Service& service, int count,
                            int report) {
  useProfile(dir, service);
  {
    cli::HeadlessApp app(/*confirm=*/false);
    NetworkClient::storeUsername("bench", "secret");
    UserDefaults::standard().setBool(kTermsAcceptedKey, true);
    // Launched as ombrel-cli launches it, so that its end runs the application's termination.
    app.launch();
    // Behind the launch's own friends download on the network queue, as a later one would be.
    std::atomic<bool> earlier{false};
    networkOpQueue().addOperation([&] {
      earlier = RegisterContactOperation::updateFriendsListWithXML(
          friendsList(count / 10, kEarlierCheckinMs, "Earlier"), true, false);
    });
    if (!app.runUntil([&] { return earlier.load(); }, std::chrono::seconds(600))) std::_Exit(3);
    const std::string list = friendsList(count, kLaterCheckinMs, "Later");
    std::atomic<bool> done{false};
    networkOpQueue().addOperation([&] {
      const double cpu = cpuSeconds();
      const auto wall = Steady::now();
      if (::write(report, "S", 1) != 1) std::_Exit(3);
      const bool merged = RegisterContactOperation::updateFriendsListWithXML(list, true, false);
      const auto line = fmt::format("{} {:.3f} {:.3f}\n", merged ? 1 : 0, cpuSeconds() - cpu,
                                    std::chrono::duration<double>(Steady::now() - wall).count());
      if (::write(report, line.data(), line.size()) < 0) std::_Exit(3);
      done = true;
    });
    MarkMessageOperation::markMessageDownloaded(service.messageID);
    app.runUntil([&] { return done.load(); }, std::chrono::seconds(3600));
  }
  std::exit(0);
}

struct Run {
  pid_t pid;
  int report;
};

Run startImport(const std::filesystem::path& dir, const Service& service, int count) {
  int fds[2];
  if (::pipe(fds) != 0) std::exit(1);
  std::fflush(nullptr);  // or the child prints what is buffered again
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    runImport(dir, service, count, fds[1]);
  }
  ::close(fds[1]);
  char started = 0;
  if (::read(fds[0], &started, 1) != 1) {
    fmt::print(stderr, "bench_friend_import: the import did not start\n");
    std::exit(1);
  }
  return {pid, fds[0]};
}

std::string readRest(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(fd);
  return text;
}

// What the store and the defaults of `dir` hold after a run.
struct Stored {
  std::size_t friends = 0, later = 0;
  std::string timestamp;
  bool markKept = false;  // not answered by the service: kept for the next start
};

Stored readProfile(const std::filesystem::path& dir, const Service& service) {
  useProfile(dir, service);
  Stored stored;
  stored.timestamp = UserDefaults::standard().stringForKey(kFetchContactsTimestampKey).value_or("");
  stored.markKept = !pending::list(pending::kMarksKey).empty();
  cli::HeadlessApp app(/*confirm=*/false);
  store::ObjectContext context(MainAppDelegate::shared().persistentStoreCoordinator());
  for (auto* row : context.fetch(store::FetchRequest<QNFriend>())) {
    ++stored.friends;
    if (row->name().value_or("").starts_with("Later")) ++stored.later;
  }
  return stored;
}

}  // namespace
}  // namespace qn

int main(int argc, char** argv) {
  using namespace qn;
  const int count = bench::BenchArgs(argc, argv,
                                     "usage: bench_friend_import [COUNT]\n"
                                     "Merges a friends list of COUNT friends (default 50000) "
                                     "and prints its CPU time;\nthen ends three more runs with "
                                     "SIGTERM at 1/4, 1/2 and 3/4 of the merge,\nprinting how "
                                     "long each process took to end, what its store holds "
                                     "and\nwhether a played mark queued as "
                                     "the merge began reached the service.\n")
                        .optionalCount(50000);
  const auto base =
      std::filesystem::temp_directory_path() / fmt::format("ombrel-bench-friends-{}", ::getpid());

  const Service service = startService(base / "peer");

  // 1. The whole merge.
  Run whole = startImport(base / "whole", service, count);
  const std::string result = readRest(whole.report);
  int status = 0;
  ::waitpid(whole.pid, &status, 0);
  int merged = 0;
  double cpu = 0, wall = 0;
  if (std::sscanf(result.c_str(), "%d %lf %lf", &merged, &cpu, &wall) != 3 || !merged) {
    fmt::print(stderr, "bench_friend_import: the merge did not finish ({})\n", result);
    return 1;
  }
  fmt::print("merge of {} friends: {:.2f} s CPU, {:.2f} s wall ({:.0f} friends per CPU second)\n",
             count, cpu, wall, count / cpu);

  // 2. SIGTERM a quarter, half and three quarters of the way through.
  for (const double share : {0.25, 0.5, 0.75}) {
    const auto dir = base / fmt::format("sigterm-{}", share);
    Run ended = startImport(dir, service, count);
    std::this_thread::sleep_for(std::chrono::duration<double>(wall * share));
    const auto signalled = Steady::now();
    ::kill(ended.pid, SIGTERM);
    ::waitpid(ended.pid, &status, 0);
    const double exitSeconds = std::chrono::duration<double>(Steady::now() - signalled).count();
    const bool finishedFirst = readRest(ended.report).starts_with("1");
    const Stored stored = readProfile(dir, service);
    // One save: the earlier list alone with its timestamp, or the whole new list with its own.
    const bool earlier = stored.friends == static_cast<std::size_t>(count / 10) &&
                         stored.later == 0 && stored.timestamp == std::to_string(kEarlierCheckinMs);
    const bool later = stored.friends == static_cast<std::size_t>(count) &&
                       stored.later == stored.friends &&
                       stored.timestamp == std::to_string(kLaterCheckinMs);
    fmt::print(
        "SIGTERM {:.2f} s into the merge: ended {:.2f} s later (status {}), the merge {}; store "
        "{}: {} friends, {} from the new list, timestamp {}; the played mark {}\n",
        wall * share, exitSeconds, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
        finishedFirst ? "finished" : "given up",
        earlier ? "intact, the earlier list kept"
        : later ? "intact, the new list stored"
                : "DAMAGED",
        stored.friends, stored.later, stored.timestamp,
        stored.markKept ? "kept for the next start" : "reached the service");
  }
  ::kill(service.pid, SIGKILL);
  ::waitpid(service.pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  return 0;
}
