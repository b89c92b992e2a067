#include "platform/SystemEvents.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>

#include "TestEnvironment.h"

namespace qn {
namespace {

TEST(SystemEvents, SigtermBecomesTerminationOnTheMainThread) {
  test::TestEnvironment env;
  static std::atomic<int> terminations{0};
  static std::atomic<bool> onMain{false};
  auto watcher = watchSystemEvents({[] {
                                      onMain = isMainThread();
                                      ++terminations;
                                    },
                                    nullptr});
  ::raise(SIGTERM);
  EXPECT_TRUE(env.runUntil([] { return terminations.load() == 1; }));
  EXPECT_TRUE(onMain);
}

// The watcher's thread is woken and joined when its owner lets go; only then may another
// start, and the signal reaches the new one's handler, not a stale one.
TEST(SystemEvents, AWatcherLetGoIsJoinedAndTheNextOneTakesTheSignals) {
  test::TestEnvironment env;
  static std::atomic<int> first{0}, second{0};
  auto watcher = watchSystemEvents({[] { ++first; }, nullptr});
  ASSERT_NE(watcher, nullptr);
  EXPECT_EQ(watchSystemEvents({[] { ++second; }, nullptr}), nullptr) << "two watchers at once";
  watcher.reset();
  watcher = watchSystemEvents({[] { ++second; }, nullptr});
  ASSERT_NE(watcher, nullptr);
  ::raise(SIGINT);
  EXPECT_TRUE(env.runUntil([] { return second.load() == 1; }));
  env.loop().runPending();
  EXPECT_EQ(first.load(), 0);
}

}  // namespace
}  // namespace qn
