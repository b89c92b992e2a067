// ombrel-cli against an in-process peer: a failed command ends non-zero and says why on
// standard error, with the alert's text where the application showed one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "PeerFixture.h"
#include "platform/audio/Wav.h"

namespace qn::test {
namespace {

class CliTest : public PeerFixture {
 protected:
  struct Result {
    int status = -1;
    std::string out, err;
  };

  Result cli(const std::string& who, const std::vector<std::string>& args) {
    const auto dir = env().dir();
    const auto ports = peer().pushPorts();
    const std::string base = fmt::format("https://127.0.0.1:{}", peer().apiPort());
    std::string command = fmt::format(
        "'{}' --profile '{}' --set api_base={}/QuarnelServer/ --set asset_base={}/assets/ "
        "--set web_base={}/web/ --set export_base={}/export/ --set push_host=127.0.0.1 "
        "--set push_ports={},{} --set 'ca_file={}' --set keychain=file",
        OMBREL_CLI, (dir / who).string(), base, base, base, base, ports[0], ports[1],
        peer().caFile().string());
    for (const auto& a : args) command += " '" + a + "'";
    command += fmt::format(" >'{}' 2>'{}'", (dir / "out.txt").string(), (dir / "err.txt").string());
    Result r;
    const int raw = std::system(command.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(dir / "out.txt");
    r.err = read(dir / "err.txt");
    return r;
  }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Half a second of a tone: something to say.
  std::string sayable() {
    const auto file = env().dir() / "tone.wav";
    std::vector<std::int16_t> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>((i / 20) % 2 ? 6000 : -6000);
    EXPECT_TRUE(platform::audio::wav::writeFile(file, samples, 16000));
    return file.string();
  }
};

TEST_F(CliTest, FailuresEndNonZeroAndSayWhy) {
  const std::string wav = sayable();
  const std::string out = (env().dir() / "received").string();
  // Nobody ever writes into it: reading it as a sound file would wait for ever.
  const std::string fifo = (env().dir() / "fifo.wav").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {"no command", {}, 2, "usage"},
      {"a count that is not a number", {"receive", "--out", out, "--count", "x"}, 2, "\"--count\""},
      {"a sound file that is not there",
       {"send", "--to", "bob", "/nonexistent.wav"},
       1,
       "cannot read the sound file"},
      {"a FIFO as the sound file", {"send", "--to", "bob", fifo}, 1, "cannot read the sound file"},
      {"sending before set-up", {"send", "--to", "bob", wav}, 1, "run setup first"},
      {"nothing arrives in time",
       {"receive", "--out", out, "--timeout", "1"},
       1,
       "0 of 1 messages played"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = cli("nobody", r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

TEST_F(CliTest, SetupThenARefusedSendEndsWithTheAlertsText) {
  auto setup = cli("alice", {"setup", "--name", "Alice", "--address", "email:alice@example.org"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_FALSE(setup.out.empty()) << "the account name";

  auto status = cli("alice", {"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("registration: registered"), std::string::npos) << status.out;

  auto sent = cli("alice", {"send", "--to", "email:nobody@example.org", sayable()});
  EXPECT_EQ(sent.status, 1);
  EXPECT_TRUE(sent.out.empty()) << "no message ID";
  EXPECT_NE(sent.err.find("the message was not sent: nobody@example.org is either not "
                          "registered with Ombrel"),
            std::string::npos)
      << sent.err;
}

// Runs of `receive` and `send` on one profile share its messages: a message stored but not
// played by one run is played by the next, in order; one that arrives while `send` runs is
// left for `receive`; every played message is marked at the service.
class CliNoLossTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    for (const char* who : {"alice", "bob"}) {
      auto r =
          cli(who, {"setup", "--name", who, "--address", fmt::format("email:{}@example.org", who)});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    wav_ = sayable();
  }
  std::string send(const char* from, const char* to) {
    auto r = cli(from, {"send", "--to", fmt::format("email:{}@example.org", to), wav_});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  // The IDs `receive` printed, in order.
  std::vector<std::string> receive(int count, int timeoutSeconds = 60) {
    auto r = cli("bob", {"receive", "--out", (env().dir() / "heard").string(), "--count",
                         std::to_string(count), "--timeout", std::to_string(timeoutSeconds)});
    std::vector<std::string> ids;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
      ids.push_back(line.substr(0, line.find('\t')));
    return ids;
  }
  bool markedPlayed(const std::string& id) {
    auto m = peer().state().messages().find(id);
    return m && m->played;
  }
  std::string wav_;
};

TEST_F(CliNoLossTest, MessagesNotPlayedByOneRunArePlayedByTheNextAndAllAreMarked) {
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i) sent.push_back(send("alice", "bob"));
  // Bob sends while these wait for him: his `send` must not take them.
  send("bob", "alice");

  std::vector<std::string> heard = receive(1);
  ASSERT_EQ(heard.size(), 1u);
  for (const auto& id : receive(2)) heard.push_back(id);
  EXPECT_EQ(heard, sent);
  for (const auto& id : sent) EXPECT_TRUE(markedPlayed(id)) << id;
}

// The launch's message list has a queue of its own: an upload never waits behind it, however
// long the service holds it.
TEST_F(CliNoLossTest, AnUploadDoesNotWaitBehindAHeldMessageList) {
  peer::Fault held;
  held.delay = std::chrono::minutes(10);  // ends with the peer
  peer().faults().push("ptt/GetMessages", held);
  const std::string id = send("alice", "bob");
  EXPECT_TRUE(peer().state().messages().find(id)) << "sent while the list was held";
  for (const auto& list : peer().requests().forPath("ptt/GetMessages"))
    EXPECT_FALSE(list.finished) << "the list was answered before the upload went";
}

// Every third download fails twice (the client's own retry fails too): each such message is
// told, kept, and played by a later run; none is lost and every one is marked. The count is
// OMBREL_NO_LOSS_SENDS (default 12).
TEST_F(CliNoLossTest, NoMessageIsLostWhenEveryThirdDownloadFails) {
  int n = 12;
  if (const char* v = std::getenv("OMBREL_NO_LOSS_SENDS")) n = std::max(3, std::atoi(v));
  std::vector<std::string> sent;
  for (int i = 0; i < n; ++i) sent.push_back(send("alice", "bob"));
  for (int i = 0; i < n; ++i) {
    if (i % 3 == 2) {
      peer().faults().push("ptt/GetAudio", peer::Fault::status(500));
      peer().faults().push("ptt/GetAudio", peer::Fault::status(500));
    } else {
      peer().faults().push("ptt/GetAudio", peer::Fault{});
    }
  }
  // Runs of `receive` until all are heard, or three runs in a row hear nothing more.
  std::multiset<std::string> heard;
  for (int idleRuns = 0; heard.size() < sent.size() && idleRuns < 3;) {
    const int left = static_cast<int>(sent.size() - heard.size());
    auto ids = receive(left, 20 + left);
    idleRuns = ids.empty() ? idleRuns + 1 : 0;
    heard.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(heard, std::multiset<std::string>(sent.begin(), sent.end()));
  for (const auto& id : sent) EXPECT_TRUE(markedPlayed(id)) << id;
}

}  // namespace
}  // namespace qn::test
