/*
 * Tests how NotificationCenter delivers. A worker's main-thread post that waits returns only after
 * its observer has run on main. A plain post runs observers on the posting thread. A removal, even
 * one made by another observer during delivery, stops further calls.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestEnvironment.h"

namespace qn {
namespace {

TEST(NotificationCenter, MainThreadPostWithWaitIsDeliveredOnMainBeforeReturning) {
  test::TestEnvironment env;
  ObserverSet observers;
  bool onMain = false, objectEmpty = false;
  std::string msgID;
  observers.add("kTest", [&](const Notification& n) {
    onMain = isMainThread();
    objectEmpty = !n.object.has_value();
    msgID = *n.info("msgID")->string();
  });
  std::atomic<bool> returned{false};
  bool deliveredBeforeReturn = false;
  std::thread worker([&] {
    NotificationCenter::defaultCenter().postOnMainThread("kTest", {}, {{"msgID", Value("m1")}},
                                                         true);
    deliveredBeforeReturn = !msgID.empty();  // written on main before our wait ended
    returned = true;
  });
  // The test thread is the main thread and must keep running its loop, or the worker's waiting
  // post could never be delivered and the worker never return.
  env.runUntil([&] { return returned.load(); });
  worker.join();
  EXPECT_TRUE(deliveredBeforeReturn);
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(objectEmpty);
  EXPECT_EQ(msgID, "m1");
}

TEST(NotificationCenter, PlainPostStaysOnThePostingThreadAndRemovalStopsDelivery) {
  test::TestEnvironment env;
  auto& center = NotificationCenter::defaultCenter();
  int calls = 0;
  std::thread::id seenOn;
  auto id = center.addObserver("kOther", [&](const Notification&) {
    ++calls;
    seenOn = std::this_thread::get_id();
  });
  std::thread worker([&] { center.post("kOther"); });
  worker.join();
  EXPECT_EQ(calls, 1);
  // The observer ran on the worker, not on this thread.
  EXPECT_NE(seenOn, std::this_thread::get_id());
  center.removeObserver(id);
  center.post("kOther");
  EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, AnObserverMayRemoveAnotherDuringDelivery) {
  test::TestEnvironment env;
  auto& center = NotificationCenter::defaultCenter();
  NotificationCenter::ObserverId second = 0;
  int secondCalls = 0;
  auto first =
      center.addObserver("kRace", [&](const Notification&) { center.removeObserver(second); });
  second = center.addObserver("kRace", [&](const Notification&) { ++secondCalls; });
  center.post("kRace");
  // A removal made during delivery already stops an observer not yet called.
  EXPECT_EQ(secondCalls, 0);
  // The default center outlives the test, so the first observer, which holds locals by reference,
  // must be removed before they go.
  center.removeObserver(first);
}

}  // namespace
}  // namespace qn
