// The programs and scripts as a newcomer meets them: --help answers with the usage and 0
// (ombrel without a display), a bad argument is one clear line and a non-zero status, a
// second ombrel-peer on a taken port leaves the running one's CA alone, and a stopped demo
// leaves nothing running behind it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ombrel-command-line-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `command` through the shell with no display, no profile and TMPDIR in our folder.
  Result run(const std::string& command) {
    const auto out = dir_ / "out.txt", err = dir_ / "err.txt";
    const std::string line = fmt::format(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u OMBREL_PROFILE "
        "TMPDIR='{}' {} >'{}' 2>'{}' </dev/null",
        dir_.string(), command, out.string(), err.string());
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string script(const std::string& name) {
    return std::string(OMBREL_SOURCE_DIR) + "/" + name;
  }

  // The hand-written benchmarks of this build (none in a build without benchmarks).
  static std::vector<std::string> benches() {
    const std::string dir = OMBREL_BENCH_DIR;
    if (dir.empty()) return {};
    return {dir + "/send/bench_send_latency", dir + "/receive/bench_receive_notify_latency",
            dir + "/http/bench_http_upload_latency", dir + "/friends/bench_friend_import"};
  }

  fs::path dir_;
};

TEST_F(CommandLineTest, EveryProgramAndScriptAnswersHelp) {
  struct Row {
    std::string command;
    std::vector<std::string> mentions;
  };
  std::vector<Row> rows = {
      {OMBREL_CLI,
       {"setup --name NAME [--address ADDR]... [--timeout S]", "--verbose", "--profile DIR",
        "api_base", "ca_file"}},
      {OMBREL_PEER, {"--api-port N", "--push-ports A,B", "--state-dir DIR"}},
      {OMBREL_APP, {"--profile DIR", "--screenshot FILE", "audio_backend"}},
      {script("scripts/demo"), {"--built DIR", "--sentence TEXT"}},
      {script("scripts/two-windows"), {"--out DIR"}},
      {script("scripts/build"), {"release", "asan", "TARGET"}},
      {script("scripts/test"), {"build-asan"}},
      {script("scripts/setup"), {"deb-src", "OMBREL_CODEC_SRC"}},
      {script("scripts/make-tones"), {"DIR"}},
      {script("bench/e2e/latency.py"), {"--built DIR", "--messages N"}},
  };
  for (const auto& bench : benches()) rows.push_back({bench, {}});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const auto result = run("'" + r.command + "' --help");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("usage: ")) << result.out;
    for (const auto& m : r.mentions) EXPECT_NE(result.out.find(m), std::string::npos) << m;
  }
}

TEST_F(CommandLineTest, ABadArgumentIsOneClearLine) {
  struct Row {
    std::string command;
    int status;
    std::string says;
  };
  std::vector<Row> rows = {
      {fmt::format("'{}' --api-port abc", OMBREL_PEER), 2,
       "ombrel-peer: --api-port takes a port number from 0 to 65535, not \"abc\"\n"},
      {fmt::format("'{}' --push-ports 1", OMBREL_PEER), 2,
       "ombrel-peer: --push-ports takes two ports: A,B\n"},
      {fmt::format("'{}' --verbose", OMBREL_PEER), 2,
       "ombrel-peer: unknown option --verbose (--help shows the usage)\n"},
      {script("scripts/demo") + " --sentence", 2,
       "demo: --sentence needs a value (--help shows the usage)\n"},
      {script("scripts/two-windows") + " --bogus", 2,
       "two-windows: unknown argument --bogus (--help shows the usage)\n"},
      {fmt::format("'{}' --set api_bsae=https://x/ status", OMBREL_CLI), 2,
       "ombrel-cli: --set: \"api_bsae\" is not a setting (--help lists them)\n"},
      {fmt::format("'{}' --set push_ports=8995 status", OMBREL_CLI), 2,
       "ombrel-cli: --set: push_ports \"8995\" is not two ports such as 995,80\n"},
  };
  for (const auto& bench : benches())
    rows.push_back({"'" + bench + "' 1.5", 2, "cannot use \"1.5\" (--help shows the usage)"});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const auto result = run(r.command);
    EXPECT_EQ(result.status, r.status);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

TEST_F(CommandLineTest, APeerOnATakenPortSaysWhichAndLeavesTheCaAlone) {
  // A port that is taken: bound and listening here.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  const auto state = dir_ / "peer";
  fs::create_directories(state);
  std::ofstream(state / "ca.pem") << "the running peer's CA";
  const auto result = run(fmt::format("'{}' --api-port {} --push-ports 0,0 --state-dir '{}'",
                                      OMBREL_PEER, port, state.string()));
  ::close(fd);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.err,
      fmt::format("ombrel-peer: could not listen on 127.0.0.1:{}: Address already in use\n", port));
  EXPECT_EQ(read(state / "ca.pem"), "the running peer's CA");
}

// Whether an ombrel-cli runs whose command line holds every one of `needles`.
bool clientRunning(std::initializer_list<std::string> needles) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string cmdline;
    try {  // a process that ends while it is read fails the read
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;
    }
    bool all = cmdline.find("ombrel-cli") != std::string::npos;
    for (const auto& n : needles) all = all && cmdline.find(n) != std::string::npos;
    if (all) return true;
  }
  return false;
}

TEST_F(CommandLineTest, AStoppedDemoLeavesNothingRunning) {
  const std::string demoScript = script("scripts/demo");
  const pid_t demo = fork();
  if (demo == 0) {
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::unsetenv("OMBREL_PROFILE");
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(demoScript.c_str(), demoScript.c_str(), "--built", OMBREL_BUILD_DIR, "--sentence",
            "Hello Bob.", "--discard", nullptr);
    ::_exit(127);
  }
  // Stopped once bob's receiving client runs, as a time-out of CI would stop it.
  bool receiving = false;
  for (int i = 0; i < 600 && !receiving; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiving = clientRunning({dir_.string(), "receive"});
  }
  EXPECT_TRUE(receiving) << "the demo reached bob's receive";
  ::kill(demo, SIGTERM);
  int status = 0;
  ::waitpid(demo, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a stopped demo did not succeed";
  // Its children are stopped by then: the demo waits for them on its way out.
  EXPECT_FALSE(clientRunning({dir_.string()})) << "an ombrel-cli of the demo still runs";
}

}  // namespace
