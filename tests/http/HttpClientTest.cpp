// The synchronous request against the local peer over verified TLS.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PeerFixture.h"
#include "platform/Log.h"
#include "platform/XmlDocument.h"
#include "platform/http/Curl.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;
using http::HttpError;
using http::HttpRequest;

class HttpClientTest : public PeerFixture {
 protected:
  // Builds a request with only the URL set from apiUrl; every other field keeps its default.
  HttpRequest get(std::string_view path) {
    HttpRequest request;
    request.url = apiUrl(path);
    return request;
  }
};

TEST_F(HttpClientTest, GetsAReplyOverVerifiedTlsWithHeadersInAnyCase) {
  auto result = http::perform(get("public/CreateAccount?app=ombrel&sessionID=S1"));
  ASSERT_TRUE(result.ok()) << result.errorText;
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.statusText, "OK");
  // Looking the header up under two different spellings of its name only works if the headers map
  // ignores case.
  ASSERT_TRUE(result.headers.count("content-TYPE"));
  EXPECT_EQ(result.headers.at("CONTENT-type"), "text/xml; charset=utf-8");
  auto doc = XmlDocument::parse(result.body);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root()->name(), "LoginResult");
  auto seen = peer().requests().forPath("public/CreateAccount");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_TRUE(seen[0].tls);
  // The peer records the query as ordered name and value pairs.
  EXPECT_EQ(
      (std::vector<std::pair<std::string, std::string>>{{"app", "ombrel"}, {"sessionID", "S1"}}),
      seen[0].query);
}

TEST_F(HttpClientTest, RefusesAServerItCannotVerify) {
  // Points the CA setting at a file that does not exist, so verification cannot succeed.
  Config::shared().set("ca_file", (env().dir() / "missing.pem").string());
  auto result = http::perform(get("public/CreateAccount?app=ombrel&sessionID=S1"));
  EXPECT_EQ(result.error, HttpError::Transport);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(peer().requests().forPath("CreateAccount").empty());
}

// The CAs are read once for all connections, but a CA file that appears or changes is read
// again: trust follows the file, not what was read first.
TEST_F(HttpClientTest, TrustFollowsTheCaFileAsItAppearsAndChanges) {
  const auto caFile = env().dir() / "later.pem";
  Config::shared().set("ca_file", caFile.string());
  auto request = [&] { return http::perform(get("public/CreateAccount?app=ombrel&sessionID=S1")); };
  // One request is made with no CA file, one with the peer's CA, and one after the file is
  // replaced.
  EXPECT_EQ(request().error, HttpError::Transport) << "no CA file yet";

  std::filesystem::copy_file(peer().caFile(), caFile);
  auto trusted = request();
  EXPECT_TRUE(trusted.ok()) << trusted.errorText;

  // A file without the peer's CA in its place, perhaps within the same tick: the size tells.
  std::ofstream(caFile, std::ios::trunc)
      << "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(request().error, HttpError::Transport) << "the peer's CA was replaced";
  // Only the trusted request reached the peer; the two refused ones never got there.
  EXPECT_EQ(peer().requests().forPath("public/CreateAccount").size(), 1u);
}

TEST_F(HttpClientTest, DoesNotFollowRedirects) {
  auto fault = peer::Fault::status(302);
  // The 302 carries a Location; the result keeps status 302 and the peer sees just one request, so
  // the target was never fetched.
  fault.reply->headers["Location"] = apiUrl("public/CreateAccount?app=ombrel&sessionID=S1");
  peer().faults().push("ptt/Moved", fault);
  auto result = http::perform(get("ptt/Moved"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.status, 302);
  EXPECT_EQ(peer().requests().entries().size(), 1u);
}

TEST_F(HttpClientTest, AcceptsAndInflatesGzip) {
  // 4000 identical bytes compress to far less, which is why the declared length stays under 1000.
  std::string text(4000, 'q');
  peer().faults().push("ptt/Big", peer::Fault::status(200, text));
  auto result = http::perform(get("ptt/Big"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.headers["Content-Encoding"], "gzip");
  EXPECT_LT(result.declaredLength, 1000);  // what travelled was compressed
  EXPECT_EQ(result.body, text);
}

TEST_F(HttpClientTest, FailuresWithoutACompleteReply) {
  struct Row {
    const char* name;
    peer::Fault fault;
    std::size_t maxReplyBytes;
    HttpError expected;
  };
  peer::Fault cut = peer::Fault::status(200, std::string(3000, 'x'));
  cut.closeMidBody = true;
  std::vector<Row> rows = {
      {"dropped connection", peer::Fault::drop(), 1u << 20, HttpError::Transport},
      {"reply cut mid-body", cut, 1u << 20, HttpError::Transport},
      {"reply over the cap", peer::Fault::status(200, std::string(3000, 'x')), 100,
       HttpError::ReplyTooLarge},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    peer().faults().push("ptt/Fail", row.fault);
    auto request = get("ptt/Fail");
    request.maxReplyBytes = row.maxReplyBytes;
    // Keeps the reply uncompressed, so each row's body travels at its full 3000 bytes.
    request.acceptCompressed = false;
    auto result = http::perform(request);
    EXPECT_EQ(result.error, row.expected) << result.errorText;
    EXPECT_FALSE(result.errorText.empty());
  }
}

TEST_F(HttpClientTest, IdleTimeoutEndsASilentRequest) {
  // The peer would answer only long after the test; stopping it ends the wait.
  peer::Fault slow;
  // The reply is held back for 120 s, far longer than the 300 ms idle limit set below.
  slow.delay = 120s;
  peer().faults().push("ptt/Slow", slow);
  auto request = get("ptt/Slow");
  request.idleTimeout = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto result = http::perform(request);
  EXPECT_EQ(result.error, HttpError::IdleTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);  // not before the idle time
}

TEST_F(HttpClientTest, CancelFlagEndsTheRequest) {
  peer::Fault slow;
  slow.delay = 120s;
  peer().faults().push("ptt/Slow", slow);
  std::atomic<bool> cancel{false};
  http::PerformOptions options;
  options.cancel = &cancel;
  // A tick every 50 ms; the third one raises the cancel flag, about 150 ms in.
  options.tickEvery = 50ms;
  int ticks = 0;
  options.tick = [&] {
    if (++ticks == 3) cancel = true;
  };
  auto result = http::perform(get("ptt/Slow"), options);
  EXPECT_TRUE(result.cancelled());
  // Exactly 3 ticks means the flag was acted on before any fourth tick ran.
  EXPECT_EQ(ticks, 3);  // ended at the tick that raised the flag
}

TEST_F(HttpClientTest, RejectsHeadersThatWouldSplitTheRequest) {
  auto request = get("public/CreateAccount");
  // A CR LF inside a value would start a new header line, so the request is refused before
  // anything reaches the peer.
  request.headers["X-Note"] = "a\r\nX-Injected: 1";
  auto result = http::perform(request);
  EXPECT_EQ(result.error, HttpError::InvalidRequest);
  EXPECT_TRUE(peer().requests().entries().empty());
}

TEST_F(HttpClientTest, KeepsCookiesInASharedJarWrittenPrivately) {
  // The jar is shared, so it is cleared before and after to keep this cookie out of other tests.
  http::CookieJar::clear();
  auto fault = peer::Fault::status(200, "ok");
  fault.reply->headers["Set-Cookie"] = "JSESSIONID=abc123; Path=/QuarnelServer";
  peer().faults().push("ptt/Login", fault);
  ASSERT_TRUE(http::perform(get("ptt/Login")).ok());
  ASSERT_TRUE(http::perform(get("public/CreateAccount?app=a&sessionID=b")).ok());

  auto second = peer().requests().forPath("public/CreateAccount");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].headers["Cookie"], "<redacted>");  // it was sent (and not logged)

  auto jar = Config::shared().dataDir() / "cookies.txt";
  struct stat info {};
  ASSERT_EQ(::stat(jar.c_str(), &info), 0);
  // Only the owner may read or write the jar file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::stringstream text;
  text << std::ifstream(jar).rdbuf();
  EXPECT_NE(text.str().find("JSESSIONID"), std::string::npos);
  http::CookieJar::clear();
}

TEST_F(HttpClientTest, CredentialsGoOnlyToTheApiOriginOverHttps) {
  struct Row {
    std::string url;
    bool expectCredentials;
  };
  auto port = std::to_string(peer().apiPort());
  auto push = std::to_string(peer().pushPorts()[0]);
  // Same host and port over https, then a different host name for the same port, then plain http
  // on a push port; only the first may carry the credentials.
  std::vector<Row> rows = {
      {"https://127.0.0.1:" + port + "/QuarnelServer/ptt/Who", true},
      {"https://localhost:" + port + "/QuarnelServer/ptt/Who", false},  // another host name
      {"http://127.0.0.1:" + push + "/QuarnelServer/ptt/Who", false},   // plain http, other port
  };
  std::vector<std::string> logLines;
  // Collects every log line, so the password can be checked for after all rows have run.
  setLogSink([&](std::string_view line) { logLines.emplace_back(line); });
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    // Cleared per row, so each row's request is the only one recorded.
    peer().requests().clear();
    HttpRequest request;
    request.url = row.url;
    request.basicAuth = std::pair{"100001", "s3cret-pw"};
    auto result = http::perform(request);
    ASSERT_TRUE(result.ok()) << result.errorText;
    auto seen = peer().requests().entries();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authUser.has_value(), row.expectCredentials);
    EXPECT_EQ(seen[0].headers.count("Authorization") == 1, row.expectCredentials);
  }
  // The sink is removed before the checks so that no further lines are appended while they run.
  setLogSink(nullptr);
  for (const auto& line : logLines) EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
}

}  // namespace
}  // namespace qn::test
