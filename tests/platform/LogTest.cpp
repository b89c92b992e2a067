// The log on the way out: a thread of a sound library may still log while the process ends,
// after the process's static objects are destroyed.
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace qn {
namespace {

TEST(LogDeathTest, AThreadStillLoggingWhileTheProcessEndsDoesNotCrashIt) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        // A sink that owns memory, as a test's capturing sink does.
        setLogSink([kept = std::string(256, 'x')](std::string_view line) {
          volatile std::size_t n = kept.size() + line.size();
          (void)n;
        });
        std::atomic<bool> logging{false};
        // Detached on purpose: it stands for a library's thread that nobody can end.
        std::thread([&logging] {
          for (;;) {
            log("still speaking");
            logging = true;
          }
        }).detach();
        while (!logging) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qn
