#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestEnvironment.h"
#include "platform/RunLoop.h"

namespace qn {
namespace {

TEST(RunLoop, VirtualTimersFireInDueOrderOnlyWhenTimeAdvances) {
  test::TestEnvironment env(/*virtualTime=*/true);
  std::vector<int> fired;
  env.loop().postAfter(std::chrono::seconds(5), [&] { fired.push_back(5); });
  env.loop().postAfter(std::chrono::seconds(1), [&] { fired.push_back(1); });
  auto cancelled = env.loop().postAfter(std::chrono::seconds(2), [&] { fired.push_back(2); });
  env.loop().cancelTimer(cancelled);

  env.loop().runPending();
  EXPECT_TRUE(fired.empty());
  env.loop().advance(std::chrono::milliseconds(999));
  EXPECT_TRUE(fired.empty());
  env.loop().advance(std::chrono::seconds(10));
  EXPECT_EQ(fired, (std::vector<int>{1, 5}));
}

TEST(RunLoop, RunOnMainThreadWithWaitHasRunWhenItReturns) {
  test::TestEnvironment env;
  std::atomic<bool> ranOnMain{false}, returned{false};
  std::thread worker([&] {
    runOnMainThread([&] { ranOnMain = isMainThread(); }, /*wait=*/true);
    returned = ranOnMain.load();
  });
  env.runUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(returned);
}

TEST(RunLoop, RealTimersFire) {
  test::TestEnvironment env;
  bool fired = false;
  env.loop().postAfter(std::chrono::milliseconds(20), [&] { fired = true; });
  EXPECT_TRUE(env.runUntil([&] { return fired; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace qn
