// The peer's receiving endpoints as a client sees them on the wire.
#include <fmt/format.h>

#include "../support/PushDigestVector.h"
#include "Classes/NetworkClient.h"
#include "PeerFixture.h"
#include "PushSessions.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

// The same account and password are set on the client and on the peer, so digests computed on
// either side agree.
class PeerMessagesTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    ASSERT_TRUE(NetworkClient::storeUsername("alice", "secret"));
    peer().state().setPassword("alice", "secret");
  }
  // The request goes through http::perform directly, so only the given Authorization header is
  // sent. It uses plain http on the first push port.
  http::HttpResult poll(std::optional<std::string> authorization, int timeoutMs = 0) {
    http::HttpRequest request;
    request.url = fmt::format(
        "http://127.0.0.1:{}/QuarnelServer/http/NewMessages?since=0&timeout={}&uid=alice&_seqno=1",
        peer().pushPorts()[0], timeoutMs);
    if (authorization) request.headers["Authorization"] = *authorization;
    return http::perform(std::move(request));
  }
  // at() throws when the reply has no nonce header, failing the check instead of yielding an empty
  // nonce.
  std::string nonceOf(const http::HttpResult& r) { return r.headers.at("X-Quarnel-Session-Nonce"); }
};

TEST_F(PeerMessagesTest, DigestMatchesTheSharedVector) {
  EXPECT_EQ(peer::pushDigest(kVectorNonce, kVectorAccount, kVectorPassword), kVectorDigest);
}

TEST_F(PeerMessagesTest, WrongDigestIsRefusedAndTheNextNonceAnswered) {
  // Without credentials the peer answers 401 with a nonce of at least 20 characters and a declared
  // length of 0.
  auto challenge = poll(std::nullopt);
  ASSERT_EQ(challenge.status, 401);
  EXPECT_GE(nonceOf(challenge).size(), 20u);
  EXPECT_EQ(challenge.declaredLength, 0);

  // A wrong password still gets 401 but brings a new nonce. After that, even a correct answer to
  // the old nonce is refused.
  auto wrong = poll(peer::pushDigest(nonceOf(challenge), "alice", "guess"));
  ASSERT_EQ(wrong.status, 401);
  std::string next = nonceOf(wrong);
  EXPECT_NE(next, nonceOf(challenge));
  // The answer to the old nonce is no longer good; the new one is, on every later poll.
  EXPECT_EQ(poll(peer::pushDigest(nonceOf(challenge), "alice", "secret")).status, 401);
  auto fresh = nonceOf(poll(std::nullopt));
  // A digest for the current nonce keeps working: 200 while nothing waits, 201 once a message for
  // alice is stored.
  EXPECT_EQ(poll(peer::pushDigest(fresh, "alice", "secret")).status, 200);
  EXPECT_EQ(poll(peer::pushDigest(fresh, "alice", "secret")).status, 200);
  peer().state().storeMessage("alice", "u2", "A");
  EXPECT_EQ(poll(peer::pushDigest(fresh, "alice", "secret")).status, 201);
}

TEST_F(PeerMessagesTest, ListIsExclusiveOfSinceAndMarksApply) {
  std::string a = peer().state().storeMessage("alice", "u2", "AUDIO-A");
  std::string b = peer().state().storeMessage("alice", "u3", "");
  peer().state().storeMessage("bob", "u2", "NOT-ALICE");
  // Using a's own timestamp as since shows that the list leaves out messages at that exact time
  // while b, stored later, still appears.
  auto since = peer().state().messages().find(a)->timestamp;
  int status = 0;
  auto all = NetworkClient::sendSynchronousRequest("ptt/GetMessages?since=0&timeout=0", &status);
  ASSERT_EQ(status, 200);
  EXPECT_NE(all->find("id=\"" + a + "\""), std::string::npos);
  EXPECT_EQ(all->find("NOT-ALICE"), std::string::npos);
  auto after = NetworkClient::sendSynchronousRequest(
      fmt::format("ptt/GetMessages?since={}&timeout=0", since), &status);
  EXPECT_EQ(after->find("id=\"" + a + "\""), std::string::npos);
  EXPECT_NE(after->find("id=\"" + b + "\""), std::string::npos);

  // A message stored without audio answers 410, while an unknown ID answers 404.
  NetworkClient::sendSynchronousRequest("ptt/GetAudio?messageID=" + b, &status);
  EXPECT_EQ(status, 410);  // a message without audio
  NetworkClient::sendSynchronousRequest("ptt/GetAudio?messageID=nope", &status);
  EXPECT_EQ(status, 404);

  // Marking a message as played records both the played flag and the badge value sent with it.
  auto reply = NetworkClient::sendSynchronousRequest(
      "ptt/MarkMessage", std::string("msgID=" + a + "&action=play&badge=0&lastts=5"), &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(reply, "OK");
  EXPECT_TRUE(peer().state().messages().find(a)->played);
  EXPECT_EQ(peer().state().messages().find(a)->badgeAtPlay, 0);
  // Repeating msgID marks several messages in one request. After deletion alice has no messages
  // after time 0.
  NetworkClient::sendSynchronousRequest(
      "ptt/MarkMessage", std::string("msgID=" + a + "&msgID=" + b + "&action=deleted"), &status);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(peer().state().messages().messagesAfter("alice", 0).empty());
}

}  // namespace
}  // namespace qn::test
