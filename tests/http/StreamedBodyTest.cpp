// A body written while it is sent: chunked, no declared length, each piece at the peer before
// the body ends; the transfer sleeps while the producer has nothing and wakes on its call.
#include <mutex>
#include <thread>

#include "PeerFixture.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// A growing byte buffer: a producer appends from its thread, the transfer reads what is new.
class GrowingBody : public http::BodySource {
 public:
  void append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    data_ += bytes;
  }
  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  void failNow() {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  long read(std::span<char> out) override {
    std::lock_guard lock(mutex_);
    if (failed_) return kAbort;
    std::size_t n = std::min(out.size(), data_.size() - sent_);
    if (n == 0) return done_ ? 0 : kPause;
    std::copy_n(data_.data() + sent_, n, out.data());
    sent_ += n;
    return static_cast<long>(n);
  }
  bool rewind() override {
    std::lock_guard lock(mutex_);
    sent_ = 0;
    return true;
  }

 private:
  std::mutex mutex_;
  std::string data_;
  std::size_t sent_ = 0;
  bool done_ = false, failed_ = false;
};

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
  std::vector<Time> written;
  std::shared_ptr<http::Waker> waker;
  std::thread producer;
  http::PerformOptions options;
  options.tickEvery = 10s;  // only the producer's wake-ups may move the body along
  options.onStart = [&](std::shared_ptr<http::Waker> w) {
    waker = w;
    producer = std::thread([&, w] {
      for (int i = 0; i < kPieces; ++i) {
        std::this_thread::sleep_for(80ms);
        body->append(std::string(640, static_cast<char>('a' + i)));
        written.push_back(std::chrono::steady_clock::now());
        w->wake();
      }
      body->finish();
      w->wake();
    });
  };
  auto result = http::perform(put(body), options);
  producer.join();
  ASSERT_TRUE(result.ok()) << result.errorText;
  EXPECT_EQ(result.status, 201);

  auto seen = peer().requests().forPath("ptt/SubmitMessage");
  ASSERT_EQ(seen.size(), 1u);
  const auto& r = seen[0];
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.headers.at("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.headers.count("Content-Length"), 0u);
  EXPECT_EQ(r.headers.count("Expect"), 0u);
  EXPECT_EQ(r.bodyBytes, 640u * kPieces);
  ASSERT_TRUE(r.bodyEnded);
  // Each piece reached the peer before the producer wrote the next one.
  ASSERT_GE(r.pieces.size(), static_cast<std::size_t>(kPieces));
  for (int i = 0; i + 1 < kPieces; ++i) EXPECT_LT(r.pieces[i].at, written[i + 1]) << "piece " << i;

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
