// The list step: what each "Message" element becomes, the last-timestamp rule, the redacted
// flag, malformed elements and replies.
#include <gtest/gtest.h>

#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessageXML.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/Keychain.h"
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

TEST_F(MessageListTest, NonXmlReplyIsACompletedPassWithoutACountedError) {
  makeOperation();
  const int errors = ReportErrorOperation::errorCount();
  const long completed = GetMessagesOperation::numCompleted();
  int result = -1;
  EXPECT_TRUE(listOnce("<html", &result).empty());
  EXPECT_EQ(result, 1);
  EXPECT_EQ(GetMessagesOperation::numCompleted(), completed + 1);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors) << "no restart at the next backgrounding";
  EXPECT_TRUE(env().clock()->sleeps().empty()) << "no retry pause";
}

// A launch fetch that cannot get a list ends, and the work queued behind it runs.
TEST_F(MessageListTest, ALaunchFetchThatCannotSucceedFreesTheSharedQueue) {
  struct Row {
    const char* name;
    bool keepPassword;  // false: the keychain lost it; true: the service no longer knows it
  };
  for (const Row& row : {Row{"account refused", true}, Row{"password missing", false}}) {
    SCOPED_TRACE(row.name);
    if (row.keepPassword) {
      peer().state().setPassword(kAccount, "something else");
    } else {
      Keychain::setShared(std::make_shared<FileKeychain>(env().dir() / "empty.plist"));
    }
    QNOperationQueue queue("launch");
    auto fetch = std::make_shared<GetMessagesOperation>();
    fetch->setTimeoutMsec(0);
    auto behind = std::make_shared<BlockOperation>([] {});
    queue.addOperation(fetch);
    queue.addOperation(behind);
    EXPECT_TRUE(env().runUntil([&] { return behind->isFinished(); }));
    EXPECT_TRUE(fetch->isFinished());
    EXPECT_EQ(peer().requests().forPath("ptt/GetMessages").size(), row.keepPassword ? 2u : 0u);
    peer().requests().clear();
  }
}

// The delegate asks for this when it cannot store a listed message: the poll has moved past
// it, and without a new listing it would not come back before the next launch.
TEST_F(MessageListTest, AMessageThatCouldNotBeStoredIsListedAgainAfterAPause) {
  UserDefaults::standard().setString(kLastFetchTimestampKey, "5000");
  makeOperation();
  GetMessagesOperation::listAgainFrom(3000);
  GetMessagesOperation::listAgainFrom(4000);  // the earliest wins
  peer().faults().push("ptt/GetMessages",
                       peer::Fault{peer::PeerReply::xml(
                           "<M><Message id='again' trustLevel='1' timestamp='3000'/></M>")});
  EXPECT_EQ(op_->main2(), 1);
  auto asked = peer().requests().forPath("ptt/GetMessages");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.back().query.front().second, "2999");
  EXPECT_EQ(env().clock()->sleeps().back(), Duration(std::chrono::seconds(5)));

  listOnce("<M/>");  // asked once: the next pass goes on from what the list gave
  EXPECT_EQ(peer().requests().forPath("ptt/GetMessages").back().query.front().second, "3000");
}

TEST_F(MessageListTest, HeldUntilTheApplicationIsInitialised) {
  delegate().initialized = false;
  makeOperation();
  std::thread release([&] {
    // Let the list step reach its wait first: it sleeps a second at a time there (at once
    // on the virtual clock), and a slow machine may take long to get that far.
    for (int i = 0; i < 1000 && env().clock()->sleeps().empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
