// Remote settings (at most one successful fetch a day) and the user's server-side
// preferences and alert tones.
#include <gtest/gtest.h>

#include "AccountFixture.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/GetSettingsOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "Operations/UpdateAlertsOperation.h"
#include "Operations/UpdateSettingsOperation.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Uses virtual time, so advancing the clock moves the wall clock that the one-day rule reads.
class SettingsTest : public AccountFixture {
 protected:
  SettingsTest() : AccountFixture(/*virtualTime=*/true) {}
  static constexpr const char* kPath = "/assets/settings/iphone1.xml";

  // Runs checkForNewSettings and waits until the network queue has done what it queued.
  std::size_t check() {
    GetSettingsOperation::checkForNewSettings();
    EXPECT_TRUE(env().runUntil([] { return networkOpQueue().operationCount() == 0; }));
    return peer().requests().forPath(kPath).size();
  }
  static std::optional<Value> stored(std::string_view key) {
    return UserDefaults::standard().objectForKey(key);
  }
};

TEST_F(SettingsTest, FetchedAtMostOnceADayAfterASuccess) {
  EXPECT_EQ(check(), 1u);
  auto settings = UserDefaults::standard().dictionaryForKey(kRemoteSettingsKey);
  ASSERT_TRUE(settings);
  ASSERT_TRUE(settings->count("ads.default"));
  // The fetched property list is stored as dictionaries, and nested values can be read by key.
  EXPECT_EQ(settings->at("ads.default").find("delayShort")->int64Value(), 20);
  ASSERT_TRUE(stored(kLastUpdateSettingsKey));
  // The last-update date is the virtual wall clock at the moment of the successful fetch.
  EXPECT_EQ(*stored(kLastUpdateSettingsKey)->date(), Date::fromSysTime(env().clock()->wallNow()));

  EXPECT_EQ(check(), 1u) << "within the day";
  env().clock()->advance(24h);
  // The one-day limit is inclusive: after 24 h there is no fetch, and after 24 h plus 1 s there is
  // one.
  EXPECT_EQ(check(), 1u) << "exactly a day is still within it";
  env().clock()->advance(1s);
  EXPECT_EQ(check(), 2u);

  // A date in the future (the clock was set back) does not hold the settings.
  UserDefaults::standard().setObject(
      kLastUpdateSettingsKey,
      Value(Date::fromSysTime(env().clock()->wallNow() + std::chrono::hours(48))));
  EXPECT_EQ(check(), 3u);
}

TEST_F(SettingsTest, AnUnusableReplyChangesNothingAndTheNextCheckFetchesAgain) {
  EXPECT_EQ(check(), 1u);
  const auto settings = stored(kRemoteSettingsKey);
  const auto when = stored(kLastUpdateSettingsKey);
  // 25 hours is past the day, so every check below asks the server again.
  env().clock()->advance(25h);

  struct Row {
    const char* name;
    peer::Fault fault;
  };
  std::vector<Row> rows = {
      {"root is an array", peer::Fault::status(200, R"(<?xml version="1.0"?>
<plist version="1.0"><array><string>x</string></array></plist>)")},
      {"not a property list", peer::Fault::status(200, "<html>gateway</html>")},
      {"a NUL byte inside a string",
       peer::Fault::status(200,
                           "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>k</key>"
                           "<string>a\0b</string></dict></plist>"s)},
      {"not found", peer::Fault::status(404)},
  };
  std::size_t fetches = 1;
  for (const auto& row : rows) {
    peer().faults().push(kPath, row.fault);
    // A failed fetch does not move the last-update date, so each check fetches again and the count
    // rises by one.
    EXPECT_EQ(check(), ++fetches) << row.name;
    EXPECT_EQ(stored(kRemoteSettingsKey), settings) << row.name;
    EXPECT_EQ(stored(kLastUpdateSettingsKey), when) << row.name;
  }
  EXPECT_EQ(check(), ++fetches) << "and a good reply is taken again";
  // A good reply replaces the stored date.
  EXPECT_NE(stored(kLastUpdateSettingsKey), when);
}

TEST_F(SettingsTest, PreferencesAndAlertTonesReachTheServer) {
  const std::string me = signIn();
  ASSERT_TRUE(run(std::make_shared<UpdateSettingsOperation>("privacy=2&share=1")));
  // Waits until an alert has been recorded before reading its message.
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().history().empty(); }));
  EXPECT_EQ(env().alerts().history().back().message, "Settings updated.");
  EXPECT_EQ(peer().state().preferences().settingsFor(me),
            (peer::FormFields{{"privacy", "2"}, {"share", "1"}}));

  peer().faults().setStanding("ptt/UpdateSettings", peer::Fault::status(500));
  ASSERT_TRUE(run(std::make_shared<UpdateSettingsOperation>("privacy=3")));
  // One earlier success plus the first try and one retry under the standing 500 gives 3 requests.
  EXPECT_EQ(peer().requests().forPath("ptt/UpdateSettings").size(), 3u) << "one retry";
  EXPECT_EQ(env().alerts().history().back().message,
            "Could not update settings (500). Please try again");

  ASSERT_TRUE(run(std::make_shared<UpdateAlertsOperation>(
      3, std::map<std::string, int>{{"100002", 0}, {"100003", 5}})));
  // A friend with tone 0 is left out, just as in buildBody.
  EXPECT_EQ(peer().state().preferences().alertsFor(me),
            (peer::FormFields{{"sid_", "tone3.caf"}, {"sid_100003", "tone5.caf"}}));

  const int errors = ReportErrorOperation::errorCount();
  peer().faults().push("ptt/UpdateAlerts", peer::Fault::status(404));
  ASSERT_TRUE(run(std::make_shared<UpdateAlertsOperation>(1, std::map<std::string, int>{})));
  EXPECT_EQ(env().alerts().history().back().message,
            "Could not update server (404). Please try again");
  // A 404 from UpdateAlerts both shows an alert and adds exactly one to the error count.
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

}  // namespace
}  // namespace qn::test
