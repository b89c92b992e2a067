// Starting a program once this process has ended: the program never meets the process that
// asked for it, nor anything that process held (the restart after counted errors).
#include "platform/StartAfterExit.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace qn {
namespace {

namespace fs = std::filesystem;

// The content of `file` once it appears; empty if it never does. The limit only keeps a
// broken start from hanging the run.
std::string awaitFile(const fs::path& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(file) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

TEST(StartAfterExit, TheProgramStartsOnlyOnceTheProcessHasEndedAndHoldsNothingOfIt) {
  const fs::path dir = fs::temp_directory_path() / fmt::format("start-after-exit-{}", ::getpid());
  fs::create_directories(dir);
  const fs::path lock = dir / "profile.lock", seen = dir / "seen";
  // What the started program finds: whether the lock is free, and whether the descriptor
  // the process left open across exec (as a sound server's client socket is) reached it.
  constexpr int kLeaky = 20;
  const std::string script = fmt::format(
      "if flock -n '{0}' true; then l=lock-free; else l=lock-held; fi; "
      "if [ -e /proc/$$/fd/{1} ]; then f=inherited; else f=clean; fi; "
      "echo \"$l $f\" > '{2}.tmp' && mv '{2}.tmp' '{2}'",
      lock.string(), kLeaky, seen.string());

  int armed[2], release[2];
  ASSERT_EQ(::pipe2(armed, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const pid_t app = ::fork();
  ASSERT_GE(app, 0);
  if (app == 0) {
    // The running app: it holds the profile's lock on a descriptor without close-on-exec,
    // asks for the start, and runs on until it is told to end.
    ::close(armed[0]);
    ::close(release[1]);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 || ::dup2(fd, kLeaky) != kLeaky || ::flock(kLeaky, LOCK_EX) != 0) ::_exit(1);
    const char armedByte = startAfterExit("/bin/sh", {"sh", "-c", script}) ? '1' : '0';
    if (::write(armed[1], &armedByte, 1) != 1) ::_exit(1);
    char byte;
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(armed[1]);
  ::close(release[0]);
  char armedByte = 0;
  ASSERT_EQ(::read(armed[0], &armedByte, 1), 1);
  EXPECT_EQ(armedByte, '1');
  ::close(armed[0]);
  EXPECT_FALSE(fs::exists(seen)) << "started while the app still runs";

  ::close(release[1]);  // the app ends
  int status = 0;
  ASSERT_EQ(::waitpid(app, &status, 0), app);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(awaitFile(seen), "lock-free clean");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qn
