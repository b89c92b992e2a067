// The banner-ads rules over the user defaults and the remote settings, with the clock, the
// random draw, the screen reader and the data folder's age given by the test.
#include <gtest/gtest.h>

#include "Classes/UserDefaultsKeys.h"
#include "Controllers/AdsPolicy.h"
#include "Controllers/UnresolvedContactViewController.h"
#include "Operations/GetSettingsOperation.h"
#include "TestEnvironment.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

// Seconds in a day, so a row's day count turns into a date as kNow minus days times kDay.
constexpr double kDay = 86'400;
// The fixed clock in seconds since 1970, returned by every policy's now(), so day counts such as
// "invited three days ago" come out exact.
constexpr double kNow = 1'700'000'000;

// Values the policy's environment callbacks read each time they are called, not when the policy is
// made, so a test may change them between calls.
struct World {
  std::uint32_t draw = 0;
  bool screenReader = false;
  // By default the data folder is 100 days old, well past any wait in the table rows.
  std::optional<double> folderBorn = kNow - 100 * kDay;
  std::optional<std::string> account = std::string("alice");
};

class AdsPolicyTest : public ::testing::Test {
 protected:
  // Wires an AdsEnvironment to the shared standard defaults and to lambdas that capture this
  // fixture, so the returned policy must not outlive the fixture. Each call gives a fresh policy,
  // which matters where a test checks what a new launch would see.
  AdsPolicy makePolicy() {
    AdsEnvironment env;
    env.defaults = &UserDefaults::standard();
    env.now = [] { return Date{kNow}; };
    // Returns the draw unchanged; the table shows only its low eight bits matter to the rules.
    env.random = [this] { return world_.draw; };
    env.screenReaderActive = [this] { return world_.screenReader; };
    env.dataFolderCreated = [this]() -> std::optional<Date> {
      if (!world_.folderBorn) return std::nullopt;
      return Date{*world_.folderBorn};
    };
    env.accountName = [this] { return world_.account; };
    return AdsPolicy(std::move(env));
  }
  // Stores the whole remote settings dictionary, replacing any earlier one, so a test's second
  // call drops entries from its first.
  static void setRemote(Dictionary remote) {
    UserDefaults::standard().setObject(kRemoteSettingsKey, Value(std::move(remote)));
  }
  static Dictionary entry(std::initializer_list<std::pair<const std::string, Value>> keys) {
    return Dictionary(keys);
  }

  TestEnvironment env_;
  World world_;
};

// One row: the "ads.default" entry, the defaults around it, the world, and the answer.
struct Row {
  const char* name;
  Dictionary settings;  // empty: no remote settings stored at all
  bool forced = false;
  bool received = true;
  std::optional<double> invitedDaysAgo;
  std::optional<double> installedDaysAgo;  // stored install date; else the folder's birth
  std::uint32_t draw = 0;
  bool screenReader = false;
  bool expected = false;
};

// Extra keys go in first and "primary" is set last, so it overrides any "primary" passed in
// `more`.
Dictionary primary(long long p,
                   std::initializer_list<std::pair<const std::string, Value>> more = {}) {
  Dictionary d(more);
  d["primary"] = Value(p);
  return d;
}

// Read together, the rows show that a forced setting passes even with no settings, no message and
// the screen reader on. Otherwise the entry passes when primary is at least the draw's low byte.
// For example, a draw of 0x1200 + 10 has low byte 10, and primary 10 passes. Any wait after invite
// or install must have passed, a message must have been received and the screen reader must be
// off.
const Row kRows[] = {
    {"NoSettingsMeansNoAds", {}, false, true, {}, {}, 0, false, false},
    {"ForcedWithoutSettings", {}, true, true, {}, {}, 0, false, true},
    {"ForcedBeforeScreenReaderAndNoMessage", {}, true, false, {}, {}, 0, true, true},
    {"PrimaryZero", primary(0), false, true, {}, {}, 0, false, false},
    {"PrimaryBelowTheDraw", primary(10), false, true, {}, {}, 11, false, false},
    {"PrimaryEqualToTheDraw", primary(11), false, true, {}, {}, 11, false, true},
    {"OnlyTheDrawsLowEightBitsCount", primary(10), false, true, {}, {}, 0x1200 + 10, false, true},
    {"Primary255AlwaysPasses", primary(255), false, true, {}, {}, 255, false, true},
    {"InvitedADayAgoWithTwoDaysToWait",
     primary(255, {{"daysAfterInvite", Value(2.0)}}),
     false,
     true,
     1,
     {},
     0,
     false,
     false},
    {"InvitedThreeDaysAgoWithTwoDaysToWait",
     primary(255, {{"daysAfterInvite", Value(2.0)}}),
     false,
     true,
     3,
     {},
     0,
     false,
     true},
    {"InvitedThreeDaysAgoButNoMessageYet",
     primary(255, {{"daysAfterInvite", Value(2.0)}}),
     false,
     false,
     3,
     {},
     0,
     false,
     false},
    {"InstalledThreeDaysAgoWithSevenToWait",
     primary(255, {{"daysAfterInstall", Value(7.0)}}),
     false,
     true,
     {},
     3,
     0,
     false,
     false},
    {"InstalledEightDaysAgoWithSevenToWait",
     primary(255, {{"daysAfterInstall", Value(7.0)}}),
     false,
     true,
     {},
     8,
     0,
     false,
     true},
    {"NoMessageReceivedYet", primary(255), false, false, {}, {}, 0, false, false},
    {"ScreenReaderOn", primary(255), false, true, {}, {}, 0, true, false},
};

class AdsRulesTable : public AdsPolicyTest, public ::testing::WithParamInterface<Row> {};

TEST_P(AdsRulesTable, Answers) {
  const Row& row = GetParam();
  auto& defaults = UserDefaults::standard();
  // An empty row entry means nothing is stored at all, not an empty "ads.default" entry.
  if (!row.settings.empty()) setRemote({{"ads.default", Value(row.settings)}});
  if (row.forced) defaults.setInteger(kDebugForceAdsKey, 2);  // as the "ads" command stores it
  // Set in every row, true or false, so no row depends on a value left from before.
  defaults.setBool(kReceivedMessageKey, row.received);
  if (row.invitedDaysAgo)
    defaults.setObject(kLastInvitationSentKey, Value(Date{kNow - *row.invitedDaysAgo * kDay}));
  if (row.installedDaysAgo)
    defaults.setObject(kInstallTimeKey, Value(Date{kNow - *row.installedDaysAgo * kDay}));
  // The world is set before makePolicy; the lambdas read it when shouldEnableAds runs.
  world_.draw = row.draw;
  world_.screenReader = row.screenReader;
  EXPECT_EQ(makePolicy().shouldEnableAds(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rules, AdsRulesTable, ::testing::ValuesIn(kRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The first installDate call stores the folder's birth date. A later policy reads the stored date
// even after the folder's birth changes. With nothing stored and no folder date, the rules store
// kNow.
TEST_F(AdsPolicyTest, InstallDateIsStoredOnceFromTheDataFolderElseNow) {
  world_.folderBorn = kNow - 2 * kDay;
  auto policy = makePolicy();
  EXPECT_EQ(policy.installDate().secondsSince1970, kNow - 2 * kDay);
  world_.folderBorn = kNow - 50 * kDay;  // the stored date stays
  EXPECT_EQ(makePolicy().installDate().secondsSince1970, kNow - 2 * kDay);

  UserDefaults::standard().removeObjectForKey(kInstallTimeKey);
  world_.folderBorn.reset();
  // Called only for its side effect of storing the install date.
  makePolicy().shouldEnableAds();  // the rules store it first of all
  EXPECT_EQ(UserDefaults::standard().objectForKey(kInstallTimeKey)->date()->secondsSince1970, kNow);
}

struct KeyRow {
  const char* name;
  std::optional<std::string> account;
  const char* key;
};

class AdsSettingsKeys : public ::testing::TestWithParam<KeyRow> {};

// The key takes the low three bits of the name's first UTF-16 unit. For example, 'g' is 103,
// binary 1100111, so 111 gives "ads.7". 'h' is 104, ending 000, so "ads.0". U+00E9 is 233, ending
// 001. Lead unit D83D ends 101, so "ads.5". An empty or missing name gives "ads.999".
TEST_P(AdsSettingsKeys, FromTheNamesFirstUtf16Unit) {
  EXPECT_EQ(AdsPolicy::settingsKeyForName(GetParam().account), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AdsSettingsKeys,
    ::testing::Values(KeyRow{"DigitNine", "9lives", "ads.1"},  // '9' is 57: low bits 001
                      KeyRow{"LetterH", "harry", "ads.0"},     // 104
                      KeyRow{"LetterG", "gina", "ads.7"},      // 103
                      KeyRow{"TwoByteCharacter", "\xc3\xa9mile", "ads.1"},  // U+00E9
                      // U+1F600 is the pair D83D DE00: the lead unit counts.
                      KeyRow{"BeyondTheBasicPlane", "\xf0\x9f\x98\x80x", "ads.5"},
                      KeyRow{"EmptyName", "", "ads.999"},
                      KeyRow{"NoName", std::nullopt, "ads.999"}),
    [](const auto& row) { return std::string(row.param.name); });

// "9lives" falls in group 1, so the "ads.2" entry is never used and "ads.default" applies until an
// "ads.1" entry exists.
TEST_F(AdsPolicyTest, SettingsFallBackToTheDefaultEntryAndAreKeptOnceFound) {
  world_.account = "9lives";
  auto policy = makePolicy();
  // With nothing stored, the refresh delays come out as 20 and 5 seconds.
  EXPECT_FALSE(policy.myAdSettings()) << "nothing stored";
  EXPECT_EQ(policy.longRefreshSecs(), 20);
  EXPECT_EQ(policy.shortRefreshSecs(), 5);

  // Not found yet: looked up again at the next use.
  setRemote(
      {{"ads.default", Value(entry({{"delayLong", Value(0LL)}, {"delayShort", Value(12LL)}}))},
       {"ads.2", Value(entry({{"delayShort", Value(99LL)}}))}});
  // Found on this call, although it was missing on the policy's first use, because a miss is not
  // remembered.
  ASSERT_TRUE(policy.myAdSettings());
  EXPECT_EQ(policy.longRefreshSecs(), 20) << "0 counts as missing";
  EXPECT_EQ(policy.shortRefreshSecs(), 12);

  // Found: new settings take effect at the next launch only.
  setRemote({{"ads.1", Value(entry({{"delayShort", Value(7LL)}}))}});
  EXPECT_EQ(policy.shortRefreshSecs(), 12);
  EXPECT_EQ(makePolicy().shortRefreshSecs(), 7) << "the entry of the name's group wins";
}

}  // namespace
}  // namespace qn::test
