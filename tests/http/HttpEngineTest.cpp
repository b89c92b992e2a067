// Asynchronous requests: every callback on the main thread, in order, ending exactly once.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "PeerFixture.h"
#include "platform/http/HttpEngine.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
// Only a guard against a hang: a sanitizer build on a busy machine needs seconds for each new
// TLS connection.
constexpr auto kPatience = 2min;

// What a delegate saw, in order: "head", "data", "finished" or "failed".
struct Recorder : std::enable_shared_from_this<Recorder> {
  std::vector<std::string> events;
  std::string body;
  http::HttpResult last;
  bool offMain = false;

  // The callbacks keep the recorder alive, so a late one never reaches a dead test's state.
  http::HttpDelegate delegate() {
    auto self = shared_from_this();
    auto check = [self] { self->offMain = self->offMain || !isMainThread(); };
    return {
        [this, self, check](const http::HttpResult& head) {
          check();
          events.push_back("head " + std::to_string(head.status));
        },
        [this, self, check](std::string_view chunk) {
          check();
          if (events.empty() || events.back() != "data") events.push_back("data");
          body += chunk;
        },
        [this, self, check](const http::HttpResult& r) {
          check();
          events.push_back("finished");
          last = r;
        },
        [this, self, check](const http::HttpResult& r) {
          check();
          events.push_back("failed");
          last = r;
        },
    };
  }
  bool ended() const {
    return !events.empty() && (events.back() == "finished" || events.back() == "failed");
  }
};

class HttpEngineTest : public PeerFixture {
 protected:
  http::HttpRequest get(std::string_view path) {
    http::HttpRequest request;
    request.url = apiUrl(path);
    return request;
  }
  // The engine's thread posts to the main loop: it ends before the fixture's loop does.
  void TearDown() override {
    engine_.reset();
    PeerFixture::TearDown();
  }
  std::optional<http::HttpEngine> engine_{std::in_place};
};

TEST_F(HttpEngineTest, DeliversHeadDataAndFinishOnTheMainThread) {
  auto rec = std::make_shared<Recorder>();
  auto& recorder = *rec;
  std::string text(20000, 'z');
  peer().faults().push("ptt/Data", peer::Fault::status(200, text));
  engine_->start(get("ptt/Data"), recorder.delegate());
  ASSERT_TRUE(env().runUntil([&] { return recorder.ended(); }, kPatience));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"head 200", "data", "finished"}));
  EXPECT_EQ(recorder.body, text);
  EXPECT_FALSE(recorder.offMain);
  EXPECT_EQ(recorder.last.status, 200);
}

TEST_F(HttpEngineTest, CancelFailsOnceAndNothingFollows) {
  // The answer would come only long after the test; stopping the peer ends its wait.
  peer::Fault slow = peer::Fault::status(200, "late");
  slow.delay = 120s;
  peer().faults().push("ptt/Slow", slow);
  auto rec = std::make_shared<Recorder>();
  auto& recorder = *rec;
  auto id = engine_->start(get("ptt/Slow"), recorder.delegate());
  ASSERT_TRUE(peer().requests().waitFor([](const auto& e) { return !e.empty(); }, kPatience));
  engine_->cancel(id);
  engine_->cancel(id);  // a second cancel is harmless
  ASSERT_TRUE(env().runUntil([&] { return recorder.ended(); }, kPatience));
  EXPECT_TRUE(recorder.last.cancelled());
  // Nothing more arrives for the cancelled request (a second "failed", say).
  env().runUntil([] { return false; }, 1s);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"failed"}));
}

TEST_F(HttpEngineTest, AFailedConnectionFailsOnce) {
  // A port that was free a moment ago and has no listener now.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);

  auto rec = std::make_shared<Recorder>();
  auto& recorder = *rec;
  http::HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  engine_->start(request, recorder.delegate());
  ASSERT_TRUE(env().runUntil([&] { return recorder.ended(); }, kPatience));
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"failed"}));
  EXPECT_EQ(recorder.last.error, http::HttpError::Transport);
}

TEST_F(HttpEngineTest, ManyRequestsEachEndOnce) {
  constexpr int kCount = 8;
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (int i = 0; i < kCount; ++i) {
    recorders.push_back(std::make_shared<Recorder>());
    // The engine's one thread readies each connection's TLS in turn; on a busy machine a
    // sanitizer build can need longer than the usual connect limit for the last of them.
    auto request = get("public/CreateAccount?app=a&sessionID=b");
    request.idleTimeout = kPatience;
    engine_->start(request, recorders.back()->delegate());
  }
  ASSERT_TRUE(env().runUntil(
      [&] {
        return std::all_of(recorders.begin(), recorders.end(),
                           [](const auto& r) { return r->ended(); });
      },
      kPatience));
  for (const auto& r : recorders) {
    EXPECT_EQ(r->events.back(), "finished");
    EXPECT_EQ(std::count(r->events.begin(), r->events.end(), "finished"), 1);
  }
  EXPECT_EQ(peer().state().accountCount(), static_cast<std::size_t>(kCount));
}

// One engine lives as long as the process and connects to services whose CA changes (the
// local service makes a new one at each start): a new connection is verified against the CA
// configured now, never against the trust that the engine's first connection read.
TEST_F(HttpEngineTest, ANewConnectionTrustsTheCaConfiguredNow) {
  auto createAccount = [&](const std::string& apiBase) {
    auto rec = std::make_shared<Recorder>();
    http::HttpRequest request;
    request.url = apiBase + "public/CreateAccount?app=a&sessionID=b";
    request.idleTimeout = kPatience;
    engine_->start(request, rec->delegate());
    EXPECT_TRUE(env().runUntil([&] { return rec->ended(); }, kPatience));
    return rec->last;
  };
  const auto caFile = env().dir() / "ca.pem";
  std::filesystem::copy_file(peer().caFile(), caFile);
  Config::shared().set("ca_file", caFile.string());
  auto first = createAccount(peer().apiBase());
  ASSERT_TRUE(first.ok()) << first.errorText;

  struct Row {
    const char* name;
    bool sameFile;  // the service restarted and wrote its new CA where the old one was
  };
  for (const Row& row : {Row{"the same file rewritten", true}, Row{"another file", false}}) {
    SCOPED_TRACE(row.name);
    peer::PeerOptions options;
    options.stateDir = env().dir() / row.name;
    peer::PeerServer next(options);
    next.start();
    if (row.sameFile) {
      const auto before = std::filesystem::last_write_time(caFile);
      std::filesystem::copy_file(next.caFile(), caFile,
                                 std::filesystem::copy_options::overwrite_existing);
      // A copy within the same clock tick could leave the time as it was.
      std::filesystem::last_write_time(caFile, before + std::chrono::seconds(1));
    } else {
      Config::shared().set("ca_file", next.caFile().string());
    }
    auto trusted = createAccount(next.apiBase());
    EXPECT_TRUE(trusted.ok()) << trusted.errorText;
    EXPECT_EQ(next.state().accountCount(), 1u);
  }
}

}  // namespace
}  // namespace qn::test
