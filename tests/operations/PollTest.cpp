// The long poll's own rules, with virtual time: the challenge answer, port switching after
// repeated failures and the remembered port.
#include <gtest/gtest.h>

#include "../support/PushDigestVector.h"
#include "Operations/ReportErrorOperation.h"
#include "ReceiveFixture.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

TEST(PushCookieTest, MatchesTheSharedVector) {
  EXPECT_EQ(
      GetMessagesOperation::computeCookieWithNonce(kVectorNonce, kVectorAccount, kVectorPassword),
      kVectorDigest);
  // The account and the password are joined with no separator between them.
  EXPECT_EQ(GetMessagesOperation::computeCookieWithNonce(kVectorNonce, "alices", "ecret"),
            kVectorDigest);
  EXPECT_NE(GetMessagesOperation::computeCookieWithNonce("0123456789abcdefghiJ", kVectorAccount,
                                                         kVectorPassword),
            kVectorDigest);
}

class PollTest : public ReceiveFixture {
 protected:
  PollTest() : ReceiveFixture(/*virtualTime=*/true) {}

  // Runs an endless poll on a queue of its own until `done` holds for the peer's log.
  void pollUntil(const std::function<bool(const std::vector<peer::LoggedRequest>&)>& done) {
    OperationQueue queue("test-poll");
    auto poll = std::make_shared<GetMessagesOperation>();
    poll->setTimeoutMsec(GetMessagesOperation::kEndlessPollTimeoutMsec);
    poll->setLoop(true);
    queue.addOperation(poll);
    EXPECT_TRUE(env().runUntil([&] { return done(polls()); }));
    poll->cancel();
    GetMessagesOperation::cancelExistingRequest();
    env().runUntil([&] { return poll->isFinished(); });
  }
  static std::function<bool(const std::vector<peer::LoggedRequest>&)> atLeast(std::size_t n) {
    return [n](const auto& all) {
      return all.size() >= n && std::all_of(all.begin(), all.begin() + static_cast<long>(n),
                                            [](const auto& r) { return r.finished; });
    };
  }
  // `n` polls are over and the next one has reached the peer: the poll waits on its answer.
  static std::function<bool(const std::vector<peer::LoggedRequest>&)> openAfter(std::size_t n) {
    return [n](const auto& all) { return all.size() > n && atLeast(n)(all); };
  }
};

TEST_F(PollTest, ThreeFailuresSwitchThePortAndBackOff) {
  // Four polls fail; the fifth is held open until the peer stops, so the test looks while the
  // poll waits, before a fifth failure could switch the port once more.
  for (int i = 0; i < 4; ++i) peer().faults().push("http/NewMessages", peer::Fault::status(500));
  peer().faults().push("http/NewMessages", peer::Fault::delayed(10min));
  pollUntil(openAfter(4));
  auto all = polls();
  auto [first, second] = peer().pushPorts();
  std::vector<int> ports;
  for (std::size_t i = 0; i < 5; ++i) ports.push_back(all[i].port);
  EXPECT_EQ(ports, (std::vector<int>{first, first, first, second, first}));
  auto sleeps = env().clock()->sleeps();
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), Duration(3s)), sleeps.end());
  EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), Duration(4s)), sleeps.end());
  EXPECT_EQ(UserDefaults::standard().integerForKey(kPushPortKey), first);
  // Every failed poll still looks for messages, once.
  EXPECT_EQ(peer().requests().forPath("ptt/GetMessages").size(), 4u);
}

TEST_F(PollTest, RememberedPortIsUsedFirst) {
  UserDefaults::standard().setInteger(kPushPortKey, peer().pushPorts()[1]);
  GetMessagesOperation::stopEndlessPoll();  // the port is read again at the next creation
  pollUntil(atLeast(1));
  EXPECT_EQ(polls().front().port, peer().pushPorts()[1]);
}

TEST_F(PollTest, ShortNonceSwitchesPortAndIsReported) {
  peer::PeerReply challenge{401, {}, {}};
  challenge.headers["X-Quarnel-Session-Nonce"] = std::string(19, 'n');
  peer().faults().push("http/NewMessages", peer::Fault{challenge});
  const int errors = ReportErrorOperation::errorCount();
  pollUntil(atLeast(2));
  auto all = polls();
  EXPECT_EQ(all[1].port, peer().pushPorts()[1]);
  EXPECT_EQ(all[1].headers.count("Authorization"), 0u);  // no answer to an unusable nonce
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

TEST_F(PollTest, ChallengeWithBodyIsStillAnswered) {
  peer::PeerReply challenge{401, {}, "please authenticate"};
  challenge.headers["x-quarnel-session-nonce"] = "0123456789abcdefghijKLMN";
  peer().faults().push("http/NewMessages", peer::Fault{challenge});
  pollUntil(atLeast(2));
  EXPECT_EQ(polls()[1].headers.count("Authorization"), 1u);
}

// A service that says "news" at every poll while its list brings nothing that moves `since` on
// is asked again ever more slowly: 1 s, doubling, at most as long as it may hold a quiet poll
// (50 s). Ten polls then take 213 virtual seconds, where they took none: the poll asked at once.
class QuietNewsTest : public PollTest {
 protected:
  void expectBackOff(const std::string& list) {
    peer().faults().setStanding("http/NewMessages", peer::Fault::status(201));
    peer().faults().setStanding("ptt/GetMessages", peer::Fault::status(200, list));
    env().clock()->clearSleeps();
    pollUntil(atLeast(10));
    auto sleeps = env().clock()->sleeps();
    sleeps.resize(std::min<std::size_t>(sleeps.size(), 9));
    EXPECT_EQ(sleeps, (std::vector<Duration>{1s, 2s, 4s, 8s, 16s, 32s, 50s, 50s, 50s}));
  }
};

TEST_F(QuietNewsTest, AnEmptyListBacksOff) {
  expectBackOff("<Messages/>");
}

// Its time cannot become `since`: the same message comes with every news.
TEST_F(QuietNewsTest, AMessageStampedFarInTheFutureBacksOff) {
  expectBackOff(R"(<Messages><Message id="m1" trustLevel="4" timestamp="99999999999999"/>)"
                R"(</Messages>)");
}

// A list that brings something new starts the pace again.
TEST_F(PollTest, AListThatMovesOnStartsThePaceAgain) {
  const std::string empty = "<Messages/>";
  const std::string fresh = R"(<Messages><Message id="m1" trustLevel="4" )"
                            R"(timestamp="1700000000000"/></Messages>)";
  peer().faults().setStanding("http/NewMessages", peer::Fault::status(201));
  for (const auto& list : {empty, empty, empty, fresh})
    peer().faults().push("ptt/GetMessages", peer::Fault::status(200, list));
  peer().faults().setStanding("ptt/GetMessages", peer::Fault::status(200, empty));
  env().clock()->clearSleeps();
  pollUntil(atLeast(7));
  auto sleeps = env().clock()->sleeps();
  sleeps.resize(std::min<std::size_t>(sleeps.size(), 5));
  EXPECT_EQ(sleeps, (std::vector<Duration>{1s, 2s, 4s, 1s, 2s}));
}

}  // namespace
}  // namespace qn::test
