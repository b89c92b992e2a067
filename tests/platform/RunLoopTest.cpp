#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "TestEnvironment.h"
#include "platform/OperationQueue.h"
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
  EXPECT_TRUE(env.runUntil([&] { return fired; }));
}

// An exiting process cancels its queues and joins them while its main loop no longer turns: an
// operation waiting to hand work to the main thread must give it up, or the join never ends.
TEST(RunLoop, ACancelledOperationGivesUpItsHandOffToTheMainThread) {
  test::TestEnvironment env;
  std::atomic<bool> handingOver{false}, ran{false};
  std::atomic<int> handedOver{-1};
  OperationQueue queue("worker", 1);
  queue.addOperation([&] {
    handingOver = true;
    handedOver = runOnMainThread([&] { ran = true; }, /*wait=*/true) ? 1 : 0;
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!handingOver && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  queue.cancelAllOperations();
  while (queue.operationCount() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const bool ended = queue.operationCount() == 0;
  // Let a worker still waiting go, so that the queue can be joined either way.
  env.runUntil([&] { return queue.operationCount() == 0; });
  EXPECT_TRUE(ended) << "the worker still waits for the main thread";
  EXPECT_EQ(handedOver, 0);
  EXPECT_FALSE(ran) << "a task given up never runs";
}

}  // namespace
}  // namespace qn
