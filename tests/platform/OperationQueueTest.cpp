/*
 * Tests the operation queues: priority order, containment of a throwing network operation, the
 * background wait and the task it holds, and how cancellation ends a pause or a token wait. The
 * test thread runs the main loop through TestEnvironment, so waits for a queue happen on helper
 * threads. In the priority test, operations added behind a running blocker wait until it ends, and
 * the queue then orders them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "Classes/QNOperationQueue.h"
#include "Operations/BaseNetworkOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "TestEnvironment.h"
#include "platform/Analytics.h"

namespace qn {
namespace {

// The test thread runs the main loop, which never waits for a worker; a helper thread waits.
void drain(OperationQueue& queue) {
  // Joining at once blocks the test thread until the queue is idle, while the wait itself runs off
  // that thread.
  std::thread([&] { queue.waitUntilAllOperationsAreFinished(); }).join();
}

// A one-shot latch: once open it stays open, so every waiter, early or late, is released.
class Gate {
 public:
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    // The predicate covers spurious wakeups and an open() that came before wait().
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(OperationQueue, StartsHighestPriorityFirstAndEarliestAmongEquals) {
  test::TestEnvironment env;
  QNOperationQueue queue("test", 1);
  // `started` tells the test the blocker holds the queue; `gate` keeps it there until every row is
  // added.
  Gate gate, started;
  std::mutex m;
  std::vector<std::string> order;
  queue.addOperation([&] {
    started.open();
    gate.wait();
  });
  started.wait();  // the blocker runs; everything below waits behind it

  struct Row {
    const char* name;
    QueuePriority priority;
  };
  const Row rows[] = {{"normal-1", QueuePriority::Normal},    {"low", QueuePriority::Low},
                      {"high-1", QueuePriority::High},        {"normal-2", QueuePriority::Normal},
                      {"very-high", QueuePriority::VeryHigh}, {"high-2", QueuePriority::High},
                      {"very-low", QueuePriority::VeryLow}};
  for (const auto& r : rows) {
    // The name is copied in because `r` belongs to the loop; the mutex guards `order` against
    // queue threads.
    auto op = std::make_shared<BlockOperation>([&, name = std::string(r.name)] {
      std::lock_guard lock(m);
      order.push_back(name);
    });
    op->setQueuePriority(r.priority);
    queue.addOperation(op);
  }
  gate.open();
  drain(queue);
  // Higher priority runs first, and equal priorities run in the order added, as high-1 before
  // high-2.
  EXPECT_EQ(order, (std::vector<std::string>{"very-high", "high-1", "high-2", "normal-1",
                                             "normal-2", "low", "very-low"}));
}

class ThrowingOperation : public BaseNetworkOperation {
 public:
  explicit ThrowingOperation(bool standard) : standard_(standard) {}
  std::string description() const override { return "ThrowingOperation"; }

 protected:
  // One case throws a std::exception, the other an int, covering both the what() text and the
  // unknown case.
  void run() override {
    if (standard_) throw std::runtime_error("boom");
    throw 42;  // not a std::exception
  }

 private:
  bool standard_;
};

TEST(BaseNetworkOperation, AThrowIsContainedCountedOnceAndTheQueueGoesOn) {
  test::TestEnvironment env;
  QNOperationQueue queue("test", 1);
  for (bool standard : {true, false}) {
    // The error count is compared with `before` since the counter is shared; clearing recent
    // analytics makes one record mean one report.
    int before = ReportErrorOperation::errorCount();
    Analytics::shared().clearRecent();
    std::atomic<bool> nextRan{false};
    queue.addOperation(std::make_shared<ThrowingOperation>(standard));
    queue.addOperation([&] { nextRan = true; });
    drain(queue);

    EXPECT_TRUE(nextRan) << standard;
    EXPECT_EQ(ReportErrorOperation::errorCount(), before + 1) << standard;
    auto recorded = Analytics::shared().recent();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0]["type"], "exception");
    EXPECT_EQ(recorded[0]["fatal"], false);
    EXPECT_EQ(recorded[0]["description"],
              standard ? "Exception in ThrowingOperation: boom"
                       : "Exception in ThrowingOperation: unknown exception");
  }
}

TEST(QNOperationQueue, BackgroundWaitIsHeldOnceAndEndsOnMainWhenIdle) {
  test::TestEnvironment env;
  QNOperationQueue queue("test", 1);
  Gate gate;
  queue.addOperation([&] { gate.wait(); });

  // A second call while the first wait runs returns false, and only one background task is held.
  EXPECT_TRUE(queue.waitForOperationsToFinishInBackground());
  EXPECT_FALSE(queue.waitForOperationsToFinishInBackground());
  EXPECT_EQ(Application::shared().backgroundTaskCount(), 1u);
  gate.open();
  // The task ends in a step on the main thread, so the loop must run before it is released.
  EXPECT_TRUE(env.runUntil([&] { return !queue.holdsBackgroundTask(); }));
  EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);

  // An empty queue ends its task almost at once.
  EXPECT_TRUE(queue.waitForOperationsToFinishInBackground());
  EXPECT_TRUE(env.runUntil([&] { return !queue.holdsBackgroundTask(); }));
}

class PausingOperation : public Operation {
 public:
  // pauseResult starts true, so a false can only come from pause().
  std::atomic<bool> started{false}, pauseResult{true};

 protected:
  void main() override {
    started = true;
    // Ten minutes outlasts any run; a false return shows the pause was cut short.
    pauseResult = pause(std::chrono::minutes(10));
  }
};

// A queue let go while a background wait runs: the wait ends with the cancelled operation and
// is joined, the task it held ends, and its last step on the main thread finds the queue gone.
TEST(QNOperationQueue, AQueueLetGoDuringABackgroundWaitEndsTheWaitAndItsTask) {
  test::TestEnvironment env;
  auto op = std::make_shared<PausingOperation>();
  {
    QNOperationQueue queue("test", 1);
    queue.addOperation(op);
    ASSERT_TRUE(env.runUntil([&] { return op->started.load(); }));
    // The queue is destroyed while the operation still pauses; the checks below follow its
    // destructor.
    EXPECT_TRUE(queue.waitForOperationsToFinishInBackground());
  }
  EXPECT_TRUE(op->isFinished());
  EXPECT_FALSE(op->pauseResult);
  EXPECT_EQ(Application::shared().backgroundTaskCount(), 0u);
  // Runs the wait's last queued step, which must find the queue gone.
  env.loop().runPending();
}

TEST(OperationQueue, CancellingTheQueueEndsAPausePromptly) {
  test::TestEnvironment env;
  QNOperationQueue queue("test", 1);
  auto op = std::make_shared<PausingOperation>();
  auto never = std::make_shared<BlockOperation>([] { FAIL() << "a cancelled operation ran"; });
  queue.addOperation(op);
  queue.addOperation(never);
  while (!op->started) std::this_thread::yield();
  queue.cancelAllOperations();
  op->waitUntilFinished();
  drain(queue);
  EXPECT_FALSE(op->pauseResult);
  EXPECT_TRUE(never->isFinished());
}

// A worker asleep on its token until an answer comes (a long poll) wakes for the answer, for
// a cancel and at its deadline, and tells which it was.
TEST(CancelToken, AWaitEndsAtItsAnswerItsCancelOrItsDeadline) {
  enum class End { Answer, Cancel, Deadline };
  for (End end : {End::Answer, End::Cancel, End::Deadline}) {
    CancelToken token;
    std::atomic<bool> answered{false};
    // Zero hours gives a deadline already past; one hour is never reached in a passing run.
    const auto deadline = std::chrono::steady_clock::now() +
                          (end == End::Deadline ? std::chrono::hours(0) : std::chrono::hours(1));
    auto waiting = std::async(std::launch::async, [&] {
      return token.waitUntil(deadline, [&] { return answered.load(); });
    });
    if (end == End::Answer) {
      answered = true;
      // The answer is set before notify, so the woken waiter's recheck finds it true.
      token.notify();
    } else if (end == End::Cancel) {
      token.cancel();
    }
    // The bound keeps a missed wake-up from hanging the run.
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the wait missed its end " << static_cast<int>(end);
    EXPECT_EQ(waiting.get(), end == End::Answer) << static_cast<int>(end);
  }
}

}  // namespace
}  // namespace qn
