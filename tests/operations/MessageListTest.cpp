// The list step: what each "Message" element becomes, the last-timestamp rule, the redacted
// flag, malformed elements and replies.
#include <gtest/gtest.h>

#include "Classes/IncomingMessage.h"
#include "Classes/QNMessageXML.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

class MessageListTest : public ReceiveFixture {
 protected:
  MessageListTest() : ReceiveFixture(/*virtualTime=*/true) {}

  struct Posted {
    std::string name;
    Dictionary info;
  };
  // One list step against a scripted reply; the notifications it posted, in order.
  std::vector<Posted> listOnce(const std::string& xml, int* result = nullptr) {
    peer().faults().push("ptt/GetMessages", peer::Fault{peer::PeerReply::xml(xml)});
    std::vector<Posted> posted;
    ObserverSet observers;
    for (auto name : {kQuarnelNewMessage, kQuarnelMessageRedacted})
      observers.add(std::string(name), [&posted, name](const Notification& n) {
        posted.push_back({std::string(name), n.userInfo});
      });
    int r = op_->retrieveMessages();
    if (result) *result = r;
    env().loop().runPending();
    return posted;
  }
  void makeOperation() { op_ = std::make_shared<GetMessagesOperation>(); }
  std::shared_ptr<GetMessagesOperation> op_;
};

TEST_F(MessageListTest, EveryElementPostedInOrderAndTimestampRaised) {
  UserDefaults::standard().setString(kLastFetchTimestampKey, "950");
  makeOperation();
  auto posted = listOnce(
      "<Messages>"
      "<Message id='a' trustLevel='4' timestamp='1000'>"
      "<sender userID='u2' name='Bob'><address>tel:+1555</address></sender>"
      "<recipient userID='alice'/><location lat='52.37' lon='4.89'/></Message>"
      "<Message id='b' trustLevel='2' timestamp='900' redacted=' 1'/>"
      "</Messages>");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, kQuarnelNewMessage);
  EXPECT_EQ(posted[0].info.at("msgID"), Value("a"));
  EXPECT_EQ(posted[0].info.at("timestamp"), Value("1000"));
  EXPECT_EQ(contactFromValue(&posted[0].info.at("sender"))->name, "Bob");
  EXPECT_EQ(posted[0].info.at("geoLat"), Value("52.37"));
  EXPECT_FALSE(posted[0].info.count("geoAccuracy"));
  EXPECT_EQ(posted[1].name, kQuarnelMessageRedacted);
  EXPECT_EQ(op_->lastTimestamp(), 1000u);
  EXPECT_EQ(GetMessagesOperation::numCompleted() > 0, true);
  listOnce("<Messages/>");
  EXPECT_EQ(peer().requests().forPath("ptt/GetMessages").back().query.front().second, "1000");
}

TEST_F(MessageListTest, RedactedReadsTheServiceTruthRule) {
  struct Row {
    std::optional<std::string> text;
    bool redacted;
  };
  for (const Row& row : std::vector<Row>{{"true", true},
                                         {"Yes", true},
                                         {" 1", true},
                                         {"0", false},
                                         {"false", false},
                                         {std::nullopt, false}}) {
    makeOperation();
    std::string attr = row.text ? " redacted='" + *row.text + "'" : "";
    auto posted = listOnce("<M><Message id='x' trustLevel='1' timestamp='5'" + attr + "/></M>");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name == kQuarnelMessageRedacted, row.redacted) << row.text.value_or("-");
  }
}

TEST_F(MessageListTest, ElementWithoutIdIsSkippedButRaisesTimestamp) {
  makeOperation();
  const int errors = ReportErrorOperation::errorCount();
  auto posted = listOnce(
      "<M><Message trustLevel='1' timestamp='7000'/><Message id='ok' trustLevel='1' "
      "timestamp='6000'/></M>");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].info.at("msgID"), Value("ok"));
  EXPECT_EQ(op_->lastTimestamp(), 7000u);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

// A time far past our clock would become every later pass's "since" and hide what comes
// next: the message is kept at the time it came, and the pass goes on from the last sane time.
TEST_F(MessageListTest, AnImpossibleTimestampNeitherWedgesThePollNorLosesTheMessage) {
  UserDefaults::standard().setString(kLastFetchTimestampKey, "950");
  makeOperation();
  auto posted = listOnce(
      "<M><Message id='far' trustLevel='1' timestamp='9223372036854775813'/>"
      "<Message id='ok' trustLevel='1' timestamp='1000'/></M>");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].info.at("msgID"), Value("far"));
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         env().clock()->wallNow().time_since_epoch())
                         .count();
  EXPECT_EQ(posted[0].info.at("timestamp"), Value(std::to_string(nowMs)));
  EXPECT_EQ(op_->lastTimestamp(), 1000u);
  listOnce("<Messages/>");
  EXPECT_EQ(peer().requests().forPath("ptt/GetMessages").back().query.front().second, "1000");
}

TEST_F(MessageListTest, NonXmlReplyIsAFailedPass) {
  makeOperation();
  int result = -1;
  peer().faults().push("ptt/GetMessages", peer::Fault{peer::PeerReply::text(200, "<html")});
  result = op_->retrieveMessages();
  EXPECT_EQ(result, 0);
  auto sleeps = env().clock()->sleeps();
  EXPECT_EQ(sleeps.back(), Duration(std::chrono::seconds(5)));
}

TEST_F(MessageListTest, HeldUntilTheApplicationIsInitialised) {
  delegate().initialized = false;
  makeOperation();
  std::thread release([&] {
    // Let the list step reach its wait first.
    peer().requests().waitFor([](const auto& all) { return !all.empty(); },
                              std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delegate().initialized = true;
  });
  auto posted = listOnce("<M><Message id='late' trustLevel='1' timestamp='1'/></M>");
  release.join();
  EXPECT_EQ(posted.size(), 1u);
  EXPECT_FALSE(env().clock()->sleeps().empty());  // it waited, a second at a time
}

TEST(QNMessageXMLTest, TruthRule) {
  for (auto t : {"Y", "yes", "T", "t", "  9", "1"}) EXPECT_TRUE(QNMessageXML::readsAsTrue(t)) << t;
  for (auto f : {"", "N", "0", "false", " ", "-1"}) EXPECT_FALSE(QNMessageXML::readsAsTrue(f)) << f;
}

}  // namespace
}  // namespace qn::test
