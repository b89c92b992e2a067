// The invalidatable timer: repeats, one shots, and a task that stops or replaces its own timer.
#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/RunLoopTimer.h"

namespace qn {
namespace {

using std::chrono::milliseconds;

TEST(RunLoopTimer, RepeatsUntilInvalidatedEvenFromItsOwnTask) {
  test::TestEnvironment env(/*virtualTime=*/true);
  RunLoopTimer timer;
  int ticks = 0;
  timer.scheduleRepeating(milliseconds(500), [&] {
    if (++ticks == 3) timer.invalidate();
  });
  env.loop().advance(milliseconds(499));
  EXPECT_EQ(ticks, 0);
  env.loop().advance(milliseconds(5000));
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(timer.isValid());
}

TEST(RunLoopTimer, RescheduleReplacesAndDestructionCancels) {
  test::TestEnvironment env(/*virtualTime=*/true);
  int first = 0, second = 0, once = 0;
  {
    RunLoopTimer timer;
    timer.scheduleRepeating(milliseconds(100), [&] { ++first; });
    timer.scheduleRepeating(milliseconds(1000), [&] { ++second; });  // one chain, not two
    env.loop().advance(milliseconds(2000));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    RunLoopTimer shot;
    shot.scheduleOnce(milliseconds(0), [&] { ++once; });
    env.loop().runPending();
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(shot.isValid());
  }
  env.loop().advance(milliseconds(5000));
  EXPECT_EQ(second, 2) << "a destroyed timer never fires";
}

}  // namespace
}  // namespace qn
