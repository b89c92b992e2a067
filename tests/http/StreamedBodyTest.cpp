// A body written while it is sent: chunked, no declared length, each piece at the peer before
// the body ends; the transfer sleeps while the producer has nothing and wakes on its call.
#include <thread>

#include "GrowingBody.h"
#include "PeerFixture.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class StreamedBodyTest : public PeerFixture {
 protected:
  http::HttpRequest put(std::shared_ptr<GrowingBody> body) {
    http::HttpRequest request;
    request.method = "PUT";
    request.url = apiUrl("ptt/SubmitMessage?to=100002");
    request.stream = std::move(body);
    return request;
  }
};

TEST_F(StreamedBodyTest, PiecesArriveBeforeTheBodyEnds) {
  peer().faults().push("ptt/SubmitMessage", peer::Fault::status(201));
  auto body = std::make_shared<GrowingBody>();
  constexpr int kPieces = 6;
  constexpr std::size_t kPieceBytes = 640;
  std::vector<bool> arrivedBeforeNextWrite;
  std::shared_ptr<http::Waker> waker;
  std::thread producer;
  http::PerformOptions options;
  options.tickEvery = 10s;  // only the producer's wake-ups may move the body along
  options.onStart = [&](std::shared_ptr<http::Waker> w) {
    waker = w;
    producer = std::thread([&, w] {
      for (int i = 0; i < kPieces; ++i) {
        body->append(std::string(kPieceBytes, static_cast<char>('a' + i)));
        w->wake();
        // The body is still open: the piece must reach the peer before anything else is written.
        std::size_t expected = (i + 1) * kPieceBytes;
        arrivedBeforeNextWrite.push_back(peer().requests().waitFor(
            [&](const auto& entries) {
              return !entries.empty() && entries.back().bodyBytes >= expected;
            },
            60s));
      }
      body->finish();
      w->wake();
    });
  };
  auto result = http::perform(put(body), options);
  producer.join();
  ASSERT_TRUE(result.ok()) << result.errorText;
  EXPECT_EQ(result.status, 201);
  EXPECT_EQ(arrivedBeforeNextWrite, std::vector<bool>(kPieces, true));

  auto seen = peer().requests().forPath("ptt/SubmitMessage");
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.headers.at("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.headers.count("Content-Length"), 0u);
  EXPECT_EQ(r.headers.count("Expect"), 0u);
  EXPECT_EQ(r.bodyBytes, kPieceBytes * kPieces);
  EXPECT_GE(r.pieces.size(), static_cast<std::size_t>(kPieces));
  ASSERT_TRUE(r.bodyEnded);
  EXPECT_LT(r.pieces.front().at, *r.bodyEnded);

  waker->wake();  // after the call a late wake-up does nothing
}

TEST_F(StreamedBodyTest, AnAbortedBodyEndsWithoutAReply) {
  auto body = std::make_shared<GrowingBody>();
  body->append("some bytes");
  std::thread producer;
  http::PerformOptions options;
  options.onStart = [&](std::shared_ptr<http::Waker> w) {
    producer = std::thread([&, w] {
      std::this_thread::sleep_for(100ms);
      body->failNow();
      w->wake();
    });
  };
  auto result = http::perform(put(body), options);
  producer.join();
  EXPECT_EQ(result.error, http::HttpError::Transport);
  EXPECT_EQ(result.status, 0);
}

TEST_F(StreamedBodyTest, APausedBodyWithoutWakeUpsResumesOnTheTick) {
  peer().faults().push("ptt/SubmitMessage", peer::Fault::status(201));
  auto body = std::make_shared<GrowingBody>();
  std::thread producer;
  http::PerformOptions options;
  options.tickEvery = 100ms;
  int ticks = 0;
  options.tick = [&] { ++ticks; };
  options.onStart = [&](std::shared_ptr<http::Waker>) {
    producer = std::thread([&] {  // writes and never wakes the transfer
      std::this_thread::sleep_for(150ms);
      body->append("late bytes");
      body->finish();
    });
  };
  auto result = http::perform(put(body), options);
  producer.join();
  ASSERT_TRUE(result.ok()) << result.errorText;
  EXPECT_EQ(result.status, 201);
  EXPECT_GE(ticks, 1);
  EXPECT_EQ(peer().requests().forPath("ptt/SubmitMessage").at(0).bodyBytes, 10u);
}

}  // namespace
}  // namespace qn::test
