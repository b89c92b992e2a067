// Helpers we start and do not wait for: each is collected when it ends, a running one is left
// alone when the reaper goes, and one that cannot start is reported.
#include "platform/ChildReaper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <optional>
#include <ostream>
#include <thread>

#include "platform/Application.h"

namespace qn {
namespace {

enum class Seen { Running, Ended, Collected };

void PrintTo(Seen seen, std::ostream* out) {
  *out << (seen == Seen::Running ? "running" : seen == Seen::Ended ? "ended" : "collected");
}

// What the kernel holds of our child `pid`, without collecting it: still running, ended but
// not yet collected (a zombie), or collected by someone already (not our child any more).
Seen look(pid_t pid) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD ? Seen::Collected : Seen::Running;
  return info.si_pid == 0 ? Seen::Running : Seen::Ended;
}

// Waits for the reaper to collect `pid`. The limit only keeps a broken reaper from hanging
// the run; any later collection is as good.
bool collectedInTime(pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (look(pid) != Seen::Collected) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ChildReaper, CollectsEachChildAsItEndsWhileAnotherRuns) {
  ChildReaper reaper;
  // The reaper sleeps on this one's pidfd while the others arrive.
  const auto lasting = reaper.spawn({"sleep", "30"});
  ASSERT_TRUE(lasting);
  for (const char* program : {"true", "false", "/bin/true"}) {
    SCOPED_TRACE(program);
    const auto pid = reaper.spawn({program});
    ASSERT_TRUE(pid);
    EXPECT_TRUE(collectedInTime(*pid)) << "left as a zombie";
  }
  EXPECT_EQ(look(*lasting), Seen::Running);
  ASSERT_EQ(kill(*lasting, SIGKILL), 0);
  EXPECT_TRUE(collectedInTime(*lasting)) << "a killed child is collected too";
}

TEST(ChildReaper, TellsHowEachChildEnded) {
  struct Row {
    std::vector<std::string> argv;
    int exitCode;
  };
  const Row rows[] = {{{"true"}, 0}, {{"false"}, 1}, {{"sh", "-c", "exit 3"}, 3}};
  ChildReaper reaper;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.argv[0]);
    std::promise<int> ended;
    auto status = ended.get_future();
    ASSERT_TRUE(reaper.spawn(r.argv, [&ended](int waitStatus) { ended.set_value(waitStatus); }));
    ASSERT_EQ(status.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const int s = status.get();
    EXPECT_TRUE(WIFEXITED(s)) << s;
    EXPECT_EQ(WEXITSTATUS(s), r.exitCode);
  }
}

TEST(ChildReaper, GoingAwayLeavesARunningChildRunning) {
  std::optional<ChildReaper> reaper(std::in_place);
  const auto pid = reaper->spawn({"sleep", "30"});
  ASSERT_TRUE(pid);
  // Once a later child is collected, the reaper's thread is watching the first one.
  const auto later = reaper->spawn({"true"});
  ASSERT_TRUE(later);
  ASSERT_TRUE(collectedInTime(*later));
  reaper.reset();  // must not wait for the child, nor stop it
  EXPECT_EQ(look(*pid), Seen::Running);
  ASSERT_EQ(kill(*pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid) << "the child was still ours to collect";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
      << "ended by our kill only; status " << status;
}

TEST(ChildReaper, ReportsWhetherTheProgramStarted) {
  struct Row {
    std::vector<std::string> argv;
    bool starts;
  };
  const Row rows[] = {{{"true"}, true},
                      {{}, false},
                      {{"ombrel-no-such-program", "x"}, false},
                      {{"/nonexistent/ombrel-opener"}, false}};
  ChildReaper reaper;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.argv.empty() ? "(empty)" : r.argv[0]);
    const auto pid = reaper.spawn(r.argv);
    EXPECT_EQ(pid.has_value(), r.starts);
    if (pid) EXPECT_TRUE(collectedInTime(*pid));
    // Not the ones that start: the shared reaper's thread would outlive the test, and a
    // forked test process that ends with exit() would then try to join it.
    if (!r.starts) EXPECT_FALSE(spawnDetached(r.argv)) << "through the application's reaper";
  }
}

}  // namespace
}  // namespace qn
