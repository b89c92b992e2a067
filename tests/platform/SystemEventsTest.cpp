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
  watchSystemEvents({[] {
                       onMain = isMainThread();
                       ++terminations;
                     },
                     nullptr});
  ::raise(SIGTERM);
  EXPECT_TRUE(env.runUntil([] { return terminations.load() == 1; }));
  EXPECT_TRUE(onMain);
}

}  // namespace
}  // namespace qn
