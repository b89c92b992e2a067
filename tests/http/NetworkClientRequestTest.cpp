// The synchronous server request against the peer, with virtual time: retries, pauses and
// the statuses that concern the whole application.
#include <future>

#include "Classes/NetworkClient.h"
#include "PeerFixture.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/Reachability.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
// The fixed app and session values keep every attempt on the same path that attempts() counts.
constexpr const char* kCreate = "public/CreateAccount?app=ombrel&sessionID=T";

class NetworkClientRequestTest : public PeerFixture {
 protected:
  // With virtual time the clock records each sleep instead of waiting, so the back-off pauses can
  // be read back through pauses() and a 16 s pause costs no real time.
  NetworkClientRequestTest() : PeerFixture(/*virtualTime=*/true) {}

  std::vector<Duration> pauses() { return env().clock()->sleeps(); }
  std::size_t attempts(std::string_view path = "public/CreateAccount") {
    return peer().requests().forPath(path).size();
  }
  // A message counts only when rfind at position 0 finds text, that is, when the message starts
  // with it.
  std::size_t alertsStartingWith(std::string_view text) {
    const auto& shown = env().alerts().history();
    return static_cast<std::size_t>(std::count_if(
        shown.begin(), shown.end(), [&](const Alert& a) { return a.message.rfind(text, 0) == 0; }));
  }
  // The override decides what the client believes about connectivity, which the availability and
  // 433 handling depend on.
  void setOnline(bool online) {
    Reachability::shared().setOverride(online ? Reachability::Status::Reachable
                                              : Reachability::Status::NotReachable);
  }
};

// One row of the retry table. The attempts made are retries + 1 when every reply fails, and one
// pause is recorded after each failed attempt.
struct RetryRow {
  const char* name;
  int retries;
  std::vector<std::optional<peer::Fault>> replies;  // nothing: the endpoint's own answer
  std::size_t attempts;
  std::vector<Duration> pauses;
  int code;
  std::optional<std::string> body;  // nothing: no body expected; "*": any body
};

// Worked example: retries 5 with six drops gives six attempts and pauses of 1, 2, 4, 8, 16 and 16
// s, doubling from 1 s and held at 16 s. A 500 pauses even with no retry left, a 401 is retried
// after 1 s, a 404 ends at once with its body, and a transport failure leaves code 0 and no body.
TEST_F(NetworkClientRequestTest, RetriesAndPausesFollowTheTable) {
  auto drop = peer::Fault::drop();
  std::vector<RetryRow> rows = {
      {"retries 0, success", 0, {std::nullopt}, 1, {}, 200, "*"},
      {"retries 0, 500 still pauses", 0, {peer::Fault::status(500, "down")}, 1, {1s}, 500, "down"},
      {"retries 1, two transport failures", 1, {drop, drop}, 2, {1s, 2s}, 0, std::nullopt},
      {"retries 1, 401 then success", 1, {peer::Fault::status(401)}, 2, {1s}, 200, "*"},
      {"retries 1, 500 twice",
       1,
       {peer::Fault::status(500, "a"), peer::Fault::status(502, "b")},
       2,
       {1s, 2s},
       502,
       "b"},
      {"retries 1, 404 with body",
       1,
       {peer::Fault::status(404, "no such thing")},
       1,
       {},
       404,
       "no such thing"},
      {"retries 5, back-off stops at 16 s",
       5,
       {drop, drop, drop, drop, drop, drop},
       6,
       {1s, 2s, 4s, 8s, 16s, 16s},
       0,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The peer's request log, queued faults and recorded sleeps are cleared, so each row's counts
    // start from zero.
    peer().requests().clear();
    peer().faults().clear();
    env().clock()->clearSleeps();
    for (const auto& reply : row.replies)
      if (reply) peer().faults().push("public/CreateAccount", *reply);
    // Starting at -1 makes a call that never sets the code fail every row's check.
    int code = -1;
    auto body = NetworkClient::sendSynchronousRequest(kCreate, std::nullopt, 30, &code, false,
                                                      row.retries, nullptr);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(attempts(), row.attempts);
    EXPECT_EQ(pauses(), row.pauses);
    if (!row.body) {
      EXPECT_FALSE(body);
    } else if (*row.body == "*") {
      // The endpoint's own answer varies, so a "*" row only requires a LoginResult element in the
      // body.
      EXPECT_TRUE(body && body->find("<LoginResult") != std::string::npos);
    } else {
      EXPECT_EQ(body, row.body);
    }
  }
}

// The headers slot is in-out: its contents are sent with the request, replaced by the reply's
// headers on success, and emptied on failure.
TEST_F(NetworkClientRequestTest, HeadersSlotAndFormPost) {
  peer().faults().push("ptt/RegisterToken", peer::Fault::status(200, "fine"));
  std::optional<NetworkClient::Headers> headers = NetworkClient::Headers{{"X-Quarnel-Test", "yes"}};
  int code = 0;
  auto body = NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("token=0aff"),
                                                    30, &code, true, 1, &headers);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(body, "fine");
  ASSERT_TRUE(headers);  // the reply's headers replaced the request's
  // The reply's header is looked up by its lower-case name, and none of the request's headers
  // remain in the slot.
  EXPECT_EQ((*headers)["content-type"], "text/plain; charset=utf-8");
  EXPECT_FALSE(headers->count("X-Quarnel-Test"));
  auto seen = peer().requests().forPath("ptt/RegisterToken");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].headers["Content-Type"], "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].headers["X-Quarnel-Test"], "yes");
  // "token=0aff" is 10 bytes, so the whole form body reached the peer.
  EXPECT_EQ(seen[0].bodyBytes, 10u);

  // A failed request leaves the slot empty.
  peer().faults().push("ptt/RegisterToken", peer::Fault::status(404));
  headers = NetworkClient::Headers{{"X-Quarnel-Test", "again"}};
  NetworkClient::sendSynchronousRequest("ptt/RegisterToken", std::string("t"), 30, &code, true, 1,
                                        &headers);
  EXPECT_EQ(code, 404);
  EXPECT_FALSE(headers);
}

// The second 422 shows no alert of its own, so both requests together show one alert, titled
// "Alert" with a single "Continue" button.
TEST_F(NetworkClientRequestTest, TwoOutOfDateRepliesShowOneAlert) {
  peer().faults().push("public/CreateAccount", peer::Fault::status(422));
  peer().faults().push("public/CreateAccount", peer::Fault::status(422));
  // The first from a worker: the alert is shown on the main thread while the worker waits.
  auto worker = std::async(std::launch::async, [] {
    int code = 0;
    NetworkClient::sendSynchronousRequest(kCreate, &code);
    RunLoop::main().post([] {});  // lets the main loop see that the worker is done
    return code;
  });
  // The main loop has to keep running while the worker waits for its alert; blocking on
  // worker.get() here would keep that alert from ever being shown.
  ASSERT_TRUE(
      env().runUntil([&] { return worker.wait_for(0s) == std::future_status::ready; }, 60s));
  EXPECT_EQ(worker.get(), 422);
  int code = 0;
  NetworkClient::sendSynchronousRequest(kCreate, &code);
  EXPECT_EQ(code, 422);
  ASSERT_EQ(alertsStartingWith("This version of the application is out-of-date"), 1u);
  EXPECT_EQ(env().alerts().history().at(0).title, "Alert");
  EXPECT_EQ(env().alerts().history().at(0).buttons, std::vector<std::string>{"Continue"});
}

// The unavailable alert needs a 503 on a request begun online and is not repeated. An offline
// success keeps that state, and the first online success afterwards shows "back online" once.
TEST_F(NetworkClientRequestTest, AvailabilityAlertsOnlyForRequestsBegunOnline) {
  struct Step {
    const char* name;
    bool online;
    int status;  // 0: the endpoint's own 200
    std::size_t unavailableAlerts, backOnlineAlerts;
  };
  std::vector<Step> steps = {
      {"503 offline: nothing", false, 503, 0, 0},
      {"success offline: nothing", false, 0, 0, 0},
      {"503 online: unavailable", true, 503, 1, 0},
      {"503 online again: no repeat", true, 503, 1, 0},
      {"success offline: flag kept", false, 0, 1, 0},
      {"success online: back", true, 0, 1, 1},
      {"success online again: no repeat", true, 0, 1, 1},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    setOnline(step.online);
    if (step.status) peer().faults().push("public/CreateAccount", peer::Fault::status(step.status));
    int code = 0;
    // With retries 0 each step makes exactly one attempt and uses up its one queued fault.
    NetworkClient::sendSynchronousRequest(kCreate, std::nullopt, 30, &code, true, 0, nullptr);
    EXPECT_EQ(code, step.status ? step.status : 200);
    EXPECT_EQ(alertsStartingWith("The Ombrel server is not available."), step.unavailableAlerts);
    EXPECT_EQ(alertsStartingWith("The Ombrel server is back online."), step.backOnlineAlerts);
  }
}

// Worked cases: offline, a 433 leaves the recheck hook uncalled (0); online, the same status calls
// it once (1).
TEST_F(NetworkClientRequestTest, Status433AsksTheSocialNetworksOnlyWhenOnline) {
  int rechecks = 0;
  NetworkClient::setCredentialRecheck([&] { ++rechecks; });
  for (bool online : {false, true}) {
    setOnline(online);
    peer().faults().push("public/CreateAccount", peer::Fault::status(433));
    int code = 0;
    NetworkClient::sendSynchronousRequest(kCreate, &code);
    EXPECT_EQ(code, 433);
    EXPECT_EQ(rechecks, online ? 1 : 0);
  }
  // The hook captures the local rechecks, so it is cleared before that variable goes away.
  NetworkClient::setCredentialRecheck(nullptr);
}

TEST_F(NetworkClientRequestTest, CredentialsReachOnlyTheApiOrigin) {
  ASSERT_TRUE(NetworkClient::storeUsername("100001", "fixed!salt"));
  std::vector<std::string> logLines;
  setLogSink([&](std::string_view line) { logLines.emplace_back(line); });

  int code = 0;
  NetworkClient::sendSynchronousRequest(kCreate, &code);
  // This is built from the peer's API port so the request still reaches the peer, and only the
  // host name differs.
  auto otherHost =
      "https://localhost:" + std::to_string(peer().apiPort()) + "/QuarnelServer/" + kCreate;
  NetworkClient::sendSynchronousRequest(otherHost, &code);
  EXPECT_EQ(code, 200);
  auto seen = peer().requests().forPath("public/CreateAccount");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].authUser, "100001");
  EXPECT_FALSE(seen[1].authUser);
  EXPECT_FALSE(seen[1].headers.count("Authorization"));

  EXPECT_TRUE(NetworkClient::requestWithURL(apiUrl("ptt/Export")).basicAuth);
  EXPECT_FALSE(NetworkClient::requestWithURL(otherHost).basicAuth);
  // The push port on plain http and a scheme-relative URL are both outside the API origin, so
  // neither gets basic auth.
  auto push = "http://127.0.0.1:" + std::to_string(peer().pushPorts()[0]) + "/QuarnelServer/x";
  EXPECT_FALSE(NetworkClient::requestWithURL(push).basicAuth);
  EXPECT_FALSE(NetworkClient::requestWithURL("//localhost/QuarnelServer/x").basicAuth);

  // The sink captures logLines by reference, so it is removed before the lines are checked. No
  // logged line may contain the password.
  setLogSink(nullptr);
  for (const auto& line : logLines) EXPECT_EQ(line.find("fixed!salt"), std::string::npos) << line;
}

// Account forms carry secrets in their bodies: a plain-http api_base gets no request at all
// unless the user set insecure_testing for a test service.
TEST_F(NetworkClientRequestTest, PlainHttpApiBaseIsRefusedUnlessTestingInsecurely) {
  // The plain-http base on a push port takes the place of the peer's https API.
  const auto plain =
      "http://127.0.0.1:" + std::to_string(peer().pushPorts()[0]) + "/QuarnelServer/";
  Config::shared().set("api_base", plain);
  int code = -1;
  EXPECT_FALSE(NetworkClient::sendSynchronousRequest(kCreate, &code));
  // The request is refused before it connects: the code is set to 0, no body comes back and the
  // peer logs no attempt.
  EXPECT_EQ(code, 0);
  EXPECT_EQ(attempts(), 0u);
  Config::shared().set("insecure_testing", "1");
  NetworkClient::sendSynchronousRequest(kCreate, &code);
  EXPECT_EQ(attempts(), 1u);
  // The flag goes back to "0" so later uses of the shared Config start with plain http refused.
  Config::shared().set("insecure_testing", "0");
}

}  // namespace
}  // namespace qn::test
