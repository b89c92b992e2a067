// The desktop app as the desktop starts it: with a link on its command line, offscreen, on a
// profile and a runtime folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DesktopLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ombrel-desktop-launch-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts `ombrel` offscreen on silent audio, without map tiles (a test never reaches the
  // public tile server), with `args` after the profile.
  pid_t start(const std::vector<std::string>& args) {
    std::vector<std::string> all{OMBREL_APP,     "--profile",          (dir_ / "profile").string(),
                                 "--set",        "audio_backend=null", "--set",
                                 "map_tile_url="};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                 "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                 "HOME=" + dir_.string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0);
    if (!failed) started_.push_back(pid);
    return pid;
  }
  // Whether the app listens for later starts: its instance socket is in the runtime folder.
  bool waitListening(pid_t pid) {
    for (auto until = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
      for (const auto& entry : fs::directory_iterator(dir_ / "runtime"))
        if (entry.path().filename().string().starts_with("ombrel-")) return true;
    }
    return false;
  }
  static std::string commandLine(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::vector<pid_t> started_;
};

// Any user can read a process's arguments: a login link's password must not stay there.
TEST_F(DesktopLaunch, ALinksPasswordLeavesTheProcesssArguments) {
  const pid_t app = start({"ombrel://ann:s3cr3t-pw@login"});
  ASSERT_TRUE(waitListening(app));
  const std::string args = commandLine(app);
  EXPECT_NE(args.find("--profile"), std::string::npos) << "the rest is left as it was";
  EXPECT_EQ(args.find("s3cr3t"), std::string::npos);
}

// The Facebook login returns to "fb<app ID>://authorize#…": the desktop entry claims that
// scheme for the app's own ID, and the browser's start of a second ombrel with the return
// hands it to the running app's Facebook connection.
TEST_F(DesktopLaunch, AFacebookReturnReachesTheRunningAppThroughTheDesktopEntry) {
  std::ifstream entry(OMBREL_DESKTOP_ENTRY);
  std::string line, scheme;
  while (std::getline(entry, line))
    if (line.starts_with("MimeType="))
      for (std::size_t at = line.find("x-scheme-handler/fb"); at != std::string::npos;
           at = std::string::npos)
        scheme = line.substr(at + 17, line.find(';', at) - at - 17);
  ASSERT_FALSE(scheme.empty()) << "the desktop entry claims no fb<app ID> scheme";

  const pid_t app = start({});
  ASSERT_TRUE(waitListening(app));
  const pid_t browserStart = start({scheme + "://authorize#access_token=t0k3n&state=unasked"});
  int status = -1;
  ASSERT_EQ(::waitpid(browserStart, &status, 0), browserStart);
  started_.pop_back();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "handed over, then gone";
  // The running app's Facebook connection took it (and, having asked for no login, ignored
  // it): only a return of the configured app's own scheme gets this far.
  const auto log = dir_ / "profile" / "data" / "ombrel.log";
  bool taken = false;
  for (auto until = std::chrono::steady_clock::now() + 30s;
       !taken && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    taken = text.str().find(
                "Facebook: a login return that this app did not ask for was "
                "ignored") != std::string::npos;
  }
  EXPECT_TRUE(taken);
}

}  // namespace
