// The detail line of a conversation row, on a fixed clock in UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Controllers/ConversationRowFormat.h"
#include "TestEnvironment.h"

namespace qn::test {
namespace {

// 2023-11-14 22:13:20 UTC.
constexpr double kNow = 1'700'000'000;

// One case: how long ago the conversation ended, its unplayed count, its flags, the message
// playing, and the expected text and hint.
struct Row {
  const char* name;
  double endAgo;  // seconds before now
  int unplayed;
  bool busy, submitting, location, lastSent, group;
  PlayingMessage playing;
  std::string text, hint;
};

class ConversationRowFormatTest : public ::testing::Test {
 protected:
  // UTC makes local-time formatting fixed. For example, an end one hour before kNow (22:13:20)
  // shows "21:13".
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  TestEnvironment env_;
};

TEST_F(ConversationRowFormatTest, DetailLineTable) {
  const std::string k9 = keycapCharacter(9), k3 = keycapCharacter(3), k2 = keycapCharacter(2);
  EXPECT_EQ(k9, "\uE224");
  EXPECT_EQ(keycapCharacter(1), "\uE21C");
  PlayingMessage carol{Date{kNow - 60}, "Carol\uE001", "g1"};
  PlayingMessage elsewhere{Date{kNow - 60}, "Carol", "g2"};
  const std::vector<Row> rows{
      {"twelve unplayed: nine and a plus",
       3600,
       12,
       false,
       false,
       false,
       false,
       false,
       {},
       k9 + "+ 21:13",
       "12 unplayed"},
      {"three unplayed",
       3600,
       3,
       false,
       false,
       false,
       false,
       false,
       {},
       k3 + " 21:13",
       "3 unplayed"},
      {"one of three loading",
       3600,
       3,
       true,
       false,
       false,
       false,
       false,
       {},
       k2 + " 21:13",
       "2 unplayed"},
      {"an upload does not count down",
       3600,
       3,
       true,
       true,
       false,
       false,
       false,
       {},
       k3 + " 21:13",
       "3 unplayed"},
      {"location before the sent mark",
       3600,
       0,
       false,
       false,
       true,
       true,
       false,
       {},
       "21:13 \u272A \u279A",
       ""},
      {"11 hours: the time", 11 * 3600, 0, false, false, false, false, false, {}, "11:13", ""},
      {"13 hours: the date", 13 * 3600, 0, false, false, false, false, false, {}, "11/14/23", ""},
      {"a busy group row names its speaker", 3600, 0, true, false, false, false, true, carol,
       "Carol", ""},
      {"another group's speaker is not named", 3600, 0, true, false, false, false, true, elsewhere,
       "22:12", ""},
      {"a busy row shows when the playing message was made", 3600, 0, true, false, false, false,
       false, carol, "22:12", ""},
  };
  for (const Row& r : rows) {
    ConversationRowInput in;
    // Well before every endTime, so only the end time decides what is shown.
    in.startTime = Date{kNow - 100'000};
    in.endTime = Date{kNow - r.endAgo};
    // A send time equal to the end time makes the row show the sent mark.
    if (r.lastSent) in.lastSendTime = in.endTime;
    in.userID = "g1";
    in.isGroup = r.group;
    in.hasLocation = r.location;
    in.unplayedCount = r.unplayed;
    auto d = formatConversationDetail(in, Date{kNow}, r.playing, r.busy, r.submitting);
    EXPECT_EQ(d.text, r.text) << r.name;
    EXPECT_EQ(d.hint, r.hint) << r.name;
  }
}

// An end before the start drops the time but keeps the keycap and its trailing space.
TEST_F(ConversationRowFormatTest, AnEndBeforeTheStartShowsNoTimeButStillTheCount) {
  ConversationRowInput in;
  in.startTime = Date{kNow};
  in.endTime = Date{kNow - 10};
  in.unplayedCount = 1;
  EXPECT_EQ(formatConversationDetail(in, Date{kNow}, {}, false, false).text,
            keycapCharacter(1) + " ");
}

TEST_F(ConversationRowFormatTest, KeycapsAreDrawnAsStandardEmojiAndOtherTextStays) {
  EXPECT_EQ(displayEmoji(keycapCharacter(9) + "+ 21:13 \u272A"), "9\uFE0F\u20E3+ 21:13 \u272A");
  EXPECT_EQ(displayEmoji("Bob \uE001"), "Bob \uE001");
  EXPECT_EQ(displayEmoji(""), "");
}

}  // namespace
}  // namespace qn::test
