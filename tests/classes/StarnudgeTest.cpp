/*
 * Drives the rating prompt: the pure due rule, the launch count and first-launch date kept in user
 * defaults, the alert offered, and how each answer is recorded. A launch is modelled as a new
 * Starnudge whose decide posts work, which the loop then runs; the clock is virtual, so days can
 * pass at once. Tests seed "kStarnudgeLaunchCount" and "kStarnudgeLaunchDate" directly to skip
 * straight to a due state. Reachability and the rating URL come from shared platform objects,
 * which the tests set or override.
 */
#include "Classes/Starnudge.h"

#include <gtest/gtest.h>

#include "TestEnvironment.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

// Seconds in a day, since elapsed times are in seconds.
constexpr double kDay = 86'400;

TEST(Starnudge, DueRule) {
  struct Row {
    const char* name;
    long long countBefore;
    double elapsed;
    bool declined, rated, due;
  };
  // These rows pin the boundaries. A count of 9 before the launch is not due but 10 is, at 30
  // days. Exactly 13 days is not due but one second more is. Having declined or rated blocks the
  // prompt whatever the count.
  const Row rows[] = {
      {"tenth launch", 9, 30 * kDay, false, false, false},
      {"eleventh launch", 10, 30 * kDay, false, false, true},
      {"exactly 13 days", 10, 13 * kDay, false, false, false},
      {"13 days and a second", 10, 13 * kDay + 1, false, false, true},
      {"declined", 50, 30 * kDay, true, false, false},
      {"rated", 50, 30 * kDay, false, true, false},
  };
  for (const auto& r : rows)
    EXPECT_EQ(Starnudge::isDue(r.countBefore, r.elapsed, r.declined, r.rated), r.due) << r.name;
}

class StarnudgeLaunches : public ::testing::Test {
 protected:
  // With virtual time, advancing fourteen days below takes no real time.
  test::TestEnvironment env{/*virtualTime=*/true};

  // One launch's decision, run where the test can see it.
  void launch() {
    // Each launch uses a new object. runPending then runs the work decide posted, so the alert, if
    // any, is open when launch returns.
    std::make_shared<Starnudge>()->decide();
    env.loop().runPending();
  }
};

TEST_F(StarnudgeLaunches, AsksFirstAtTheEleventhLaunchOnceThirteenDaysHavePassed) {
  Config::shared().set("rating_url", "https://example.org/rate");
  // Ten launches read counts 0 through 9, none of them due. After 14 days pass, the eleventh reads
  // 10, more than 13 days have elapsed, and it asks.
  for (int i = 0; i < 10; ++i) launch();
  env.clock()->advance(std::chrono::hours(24 * 14));
  launch();  // the tenth launch read a count of 9
  EXPECT_EQ(UserDefaults::standard().integerForKey("kStarnudgeLaunchCount"), 11);
  ASSERT_EQ(env.alerts().open().size(), 1u);
  EXPECT_EQ(env.alerts().open()[0].title, "Please Rate Ombrel");
  EXPECT_EQ(env.alerts().open()[0].buttons,
            (std::vector<std::string>{"No, Thanks", "Rate Ombrel", "Remind me later"}));
  // Asking stores the current version string.
  EXPECT_TRUE(UserDefaults::standard().stringForKey("kStarnudgeCurrentVersion"));
}

TEST_F(StarnudgeLaunches, ALaunchIsDecidedOffTheMainThreadAndAskedOnIt) {
  auto& defaults = UserDefaults::standard();
  defaults.setInteger("kStarnudgeLaunchCount", 20);
  // A launch date of 1.0 seconds lies far in the past, so with 20 launches the next one is due.
  defaults.setDouble("kStarnudgeLaunchDate", 1.0);
  Starnudge::appLaunched();
  // appLaunched returns before the alert exists; the alert appears only once the environment runs
  // the work it handed off.
  EXPECT_TRUE(env.alerts().open().empty()) << "decided on the main thread, which must not wait";
  ASSERT_TRUE(env.runUntil([&] { return !env.alerts().open().empty(); }));
  EXPECT_EQ(defaults.integerForKey("kStarnudgeLaunchCount"), 21);
}

TEST_F(StarnudgeLaunches, OfflineWhenDueWaitsForALaunchWithANetwork) {
  auto& defaults = UserDefaults::standard();
  defaults.setInteger("kStarnudgeLaunchCount", 20);
  defaults.setDouble("kStarnudgeLaunchDate", 1.0);
  // Offline at a due launch shows nothing. The next launch, with a network, asks.
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  launch();
  EXPECT_TRUE(env.alerts().open().empty());
  Reachability::shared().setOverride(Reachability::Status::Reachable);
  launch();
  EXPECT_EQ(env.alerts().open().size(), 1u);
}

// Without a page to rate on, the prompt offers only the other two answers, and the second
// button is "Remind me later" still.
TEST_F(StarnudgeLaunches, WithoutARatingAddressRateIsLeftOut) {
  auto& defaults = UserDefaults::standard();
  defaults.setInteger("kStarnudgeLaunchCount", 20);
  defaults.setDouble("kStarnudgeLaunchDate", 1.0);
  launch();
  ASSERT_EQ(env.alerts().open().size(), 1u);
  EXPECT_EQ(env.alerts().open()[0].buttons,
            (std::vector<std::string>{"No, Thanks", "Remind me later"}));
  // Without the Rate button, index 1 is "Remind me later". It marks nothing as rated and moves the
  // launch date forward.
  env.alerts().answer(1);
  EXPECT_FALSE(defaults.boolForKey("kStarnudgeRatedCurrentVersion"));
  EXPECT_GT(defaults.doubleForKey("kStarnudgeLaunchDate"), 1.0);
}

TEST_F(StarnudgeLaunches, AnswersAreRecorded) {
  std::vector<std::string> opened;
  // Every address the code opens is captured. Only the "yes" answer may open one, and it must be
  // the configured rating URL.
  Application::shared().setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  Config::shared().set("rating_url", "https://example.org/rate");
  struct Row {
    int index;
    const char* key;
    const char* label;
  };
  // Indexes 0, 1 and 2 are no, yes and later. Index 7 is out of range and must record nothing and
  // send no event.
  const Row rows[] = {{0, "kStarnudgeDeclinedToRate", "no"},
                      {1, "kStarnudgeRatedCurrentVersion", "yes"},
                      {2, nullptr, "later"},
                      {7, nullptr, nullptr}};
  for (const auto& r : rows) {
    auto& defaults = UserDefaults::standard();
    // The flags, the date and the recent events are reset before each row, so every row is judged
    // on its own answer.
    defaults.setBool("kStarnudgeDeclinedToRate", false);
    defaults.setBool("kStarnudgeRatedCurrentVersion", false);
    defaults.setDouble("kStarnudgeLaunchDate", 1.0);
    Analytics::shared().clearRecent();
    std::make_shared<Starnudge>()->clickedButtonAtIndex(r.index);
    if (r.key) EXPECT_TRUE(defaults.boolForKey(r.key)) << r.index;
    if (r.index == 2) EXPECT_GT(defaults.doubleForKey("kStarnudgeLaunchDate"), 1.0);  // count kept
    auto events = Analytics::shared().recent();
    if (r.label) {
      ASSERT_EQ(events.size(), 1u) << r.index;
      EXPECT_EQ(events[0]["label"], r.label);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/rate"}));
  // The opener captures a local vector, so it is cleared before that vector goes out of scope.
  Application::shared().setURLOpener(nullptr);
}

}  // namespace
}  // namespace qn
