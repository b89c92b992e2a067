// ombrel-cli against an in-process peer: a failed command ends non-zero and says why on
// standard error, with the alert's text where the application showed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

}  // namespace
}  // namespace qn::test
