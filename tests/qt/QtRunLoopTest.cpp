// The Qt run loop's posts: whatever thread posts, each task runs once, on the main thread, and
// the tasks of one thread run in the order it posted them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "qt/QtRunLoop.h"

namespace qn::qt {
namespace {

TEST(QtRunLoopPost, EveryTaskRunsOnceOnTheMainThreadInItsThreadsOrder) {
  QtRunLoop loop;
  constexpr int kThreads = 4;
  constexpr int kPosts = 300;
  std::vector<std::vector<int>> ran(kThreads + 1);  // by poster; the last one is the main thread
  std::atomic<int> offTheMainThread{0};
  auto task = [&](int poster, int i) {
    return [&, poster, i] {
      if (!loop.isLoopThread()) ++offTheMainThread;
      ran[poster].push_back(i);
    };
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) loop.post(task(t, i));
    });
  for (int i = 0; i < kPosts; ++i) loop.post(task(kThreads, i));
  for (auto& poster : posters) poster.join();

  auto count = [&] {
    std::size_t n = 0;
    for (const auto& tasks : ran) n += tasks.size();
    return n;
  };
  const std::size_t all = (kThreads + 1) * kPosts;
  // The bound only keeps a lost task from hanging the run.
  ASSERT_TRUE(loop.runUntil([&] { return count() >= all; }, std::chrono::minutes(5)));
  QCoreApplication::processEvents();  // whatever else is still queued
  EXPECT_EQ(count(), all);
  EXPECT_EQ(offTheMainThread, 0);
  std::vector<int> inOrder(kPosts);
  std::iota(inOrder.begin(), inOrder.end(), 0);
  for (const auto& tasks : ran) EXPECT_EQ(tasks, inOrder);
}

}  // namespace
}  // namespace qn::qt
