// ombrel-cli against an in-process peer: a failed command ends non-zero and says why on
// standard error, with the alert's text where the application showed one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "PeerFixture.h"
#include "SmallDisk.h"
#include "SoundFiles.h"
#include "codec/EncodedStream.h"
#include "platform/PropertyList.h"
#include "platform/Value.h"
#include "platform/audio/Wav.h"

namespace qn::test {
namespace {

class CliTest : public PeerFixture {
 protected:
  struct Result {
    int status = -1;
    std::string out, err;
  };

  // With `merged`, standard error goes where standard output goes (a pipe, as `2>&1 | less`).
  Result cli(const std::string& who, const std::vector<std::string>& args, bool merged = false) {
    return finish(start(who, args, merged));
  }

  // ombrel-cli for `who` started and not waited for: its process ID. Its output goes to files
  // that finish() reads; its standard output to `out` instead when one is given. With `merged`,
  // standard error goes where standard output goes, through a pipe.
  pid_t start(const std::string& who, const std::vector<std::string>& args, bool merged = false,
              int out = -1) {
    const auto dir = env().dir();
    const auto ports = peer().pushPorts();
    const std::string base = fmt::format("https://127.0.0.1:{}", peer().apiPort());
    std::string command = fmt::format(
        "exec '{}' --profile '{}' --set api_base={}/QuarnelServer/ --set asset_base={}/assets/ "
        "--set push_host=127.0.0.1 --set push_ports={},{} --set 'ca_file={}' --set keychain=file",
        OMBREL_CLI, (dir / who).string(), base, base, ports[0], ports[1], peer().caFile().string());
    for (const auto& a : args) command += " '" + a + "'";
    if (merged) {
      command += fmt::format(" 2>&1 | cat >'{}'", (dir / "out.txt").string());
    } else {
      if (out < 0) command += fmt::format(" >'{}'", (dir / "out.txt").string());
      command += fmt::format(" 2>'{}'", (dir / "err.txt").string());
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (out >= 0) ::dup2(out, STDOUT_FILENO);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      ::_exit(127);
    }
    return pid;
  }

  Result finish(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(env().dir() / "out.txt");
    r.err = read(env().dir() / "err.txt");
    return r;
  }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // The lines of standard error that are not the command's own.
  static std::vector<std::string> foreignLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("ombrel-cli: ") && !line.starts_with("alert: ")) lines.push_back(line);
    return lines;
  }

  static std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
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
  // A profile that is there but was never set up (as the desktop app leaves one).
  std::filesystem::create_directories(env().dir() / "nobody");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  const Row rows[] = {
      {"no command", {}, 2, "ombrel-cli --help shows the usage"},
      {"a count that is not a number",
       {"receive", "--out", out, "--count", "x"},
       2,
       "--count takes a whole number of messages from 1 up, not \"x\""},
      {"a sound file that is not there",
       {"send", "--to", "bob", "/nonexistent.wav"},
       1,
       "cannot read the sound file"},
      {"a FIFO as the sound file", {"send", "--to", "bob", fifo}, 1, "cannot read the sound file"},
      {"sending before set-up", {"send", "--to", "bob", wav}, 1, "run setup first"},
      // Nothing could arrive: said at once, not after the time-out.
      {"receiving before set-up",
       {"receive", "--out", out, "--timeout", "30"},
       1,
       "this profile has no account yet (run setup first)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = cli("nobody", r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

// A loopback socket that is bound and listening but never answers: a TLS handshake with
// it waits until the client gives up.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A CA of our own and two server certificates it signed for 127.0.0.1: one expired, one
// valid but for another host name. Made with the openssl tool.
struct TestCertificates {
  std::filesystem::path authority, key, expired, otherHost;
  explicit TestCertificates(const std::filesystem::path& dir)
      : authority(dir / "ca.pem"),
        key(dir / "server.key"),
        expired(dir / "expired.pem"),
        otherHost(dir / "other-host.pem") {
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    const std::string script = fmt::format(
        "{{ cd '{}' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days "
        "2 "
        "-subj /CN=stand-in-ca && openssl req -newkey rsa:2048 -nodes -keyout server.key "
        "-out server.csr -subj /CN=127.0.0.1 && "
        "echo subjectAltName=IP:127.0.0.1 >here.ext && "
        "echo subjectAltName=DNS:elsewhere.example >elsewhere.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days -1 "
        "-extfile here.ext -out expired.pem && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile elsewhere.ext -out other-host.pem; }} >/dev/null 2>&1",
        d);
    EXPECT_EQ(std::system(script.c_str()), 0) << "openssl made them";
  }
};

// `openssl s_server` with one certificate on a free loopback port, until destroyed.
class TlsStandIn {
 public:
  TlsStandIn(const std::filesystem::path& certificate, const std::filesystem::path& key) {
    {
      SilentListener probe;  // a port that was free a moment ago
      port_ = probe.port();
    }
    const std::string accept = fmt::format("127.0.0.1:{}", port_);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execlp("openssl", "openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert",
               certificate.c_str(), "-key", key.c_str(), nullptr);
      ::_exit(127);
    }
    // Listening once a connection goes through.
    for (int i = 0; i < 200 && !accepts(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~TlsStandIn() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  bool accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST_F(CliTest, AServiceThatCannotBeUsedIsNamedWithTheReason) {
  const std::string wav = sayable();
  SilentListener silent;
  SilentListener closed;
  closed.close();  // its port now refuses connections
  const std::string silentBase =
      fmt::format("api_base=https://127.0.0.1:{}/QuarnelServer/", silent.port());
  const std::string closedBase =
      fmt::format("api_base=https://127.0.0.1:{}/QuarnelServer/", closed.port());
  const std::string missingCa = (env().dir() / "no-such-ca.pem").string();
  const TestCertificates certificates(env().dir() / "certificates");
  TlsStandIn expired(certificates.expired, certificates.key);
  TlsStandIn otherHost(certificates.otherHost, certificates.key);
  auto standIn = [&](const TlsStandIn& server) {
    return std::vector<std::string>{
        "--set", fmt::format("api_base=https://127.0.0.1:{}/QuarnelServer/", server.port()),
        "--set", "ca_file=" + certificates.authority.string(),
        "setup", "--name",
        "Alice"};
  };
  const std::string out = (env().dir() / "received").string();
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const Row rows[] = {
      {"nothing listens: setup",
       {"--set", closedBase, "setup", "--name", "Alice"},
       fmt::format("cannot reach the service at https://127.0.0.1:{}/QuarnelServer/: connection "
                   "refused",
                   closed.port())},
      {"nothing listens: send",
       {"--set", closedBase, "send", "--to", "bob", wav},
       "connection refused"},
      {"nothing listens: receive",
       {"--set", closedBase, "receive", "--out", out},
       "connection refused"},
      {"a name that does not resolve",
       {"--set", "api_base=https://nosuchhost.invalid/QuarnelServer/", "setup", "--name", "Alice"},
       "cannot reach the service at https://nosuchhost.invalid/QuarnelServer/: host name not "
       "found"},
      {"a ca_file that is not there",
       {"--set", "ca_file=" + missingCa, "setup", "--name", "Alice"},
       "certificate not trusted: the ca_file " + missingCa + " does not exist"},
      {"a certificate nobody vouches for",
       {"--set", "ca_file=" + certificates.authority.string(), "setup", "--name", "Alice"},
       "certificate not trusted (ca_file: " + certificates.authority.string() + ")"},
      {"an expired certificate", standIn(expired), "the certificate has expired"},
      {"a certificate for another host", standIn(otherHost),
       "the certificate is for another host name"},
      {"a plain-http service",
       {"--set", fmt::format("api_base=http://127.0.0.1:{}/QuarnelServer/", peer().apiPort()),
        "setup", "--name", "Alice"},
       fmt::format("api_base http://127.0.0.1:{}/QuarnelServer/ refused: the service is reached "
                   "over https only",
                   peer().apiPort())},
      {"a listener that never answers",
       {"--set", silentBase, "setup", "--name", "Alice"},
       "no answer within 15 s (time-out)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = cli("alice", r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_TRUE(foreignLines(result.err).empty()) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }

  // status, for a profile that is set up, says what it holds and fails with the same reason.
  ASSERT_EQ(cli("alice", {"setup", "--name", "Alice"}).status, 0);
  const std::pair<std::string, std::string> statusRows[] = {
      {closedBase, fmt::format("cannot reach the service at https://127.0.0.1:{}/QuarnelServer/: "
                               "connection refused (is ombrel-peer running?)",
                               closed.port())},
      {"ca_file=" + missingCa,
       fmt::format("cannot reach the service at https://127.0.0.1:{}/QuarnelServer/: certificate "
                   "not trusted: the ca_file {} does not exist",
                   peer().apiPort(), missingCa)},
      {"ca_file=" + env().dir().string(),
       fmt::format("cannot reach the service at https://127.0.0.1:{}/QuarnelServer/: certificate "
                   "not trusted: the ca_file {} is a folder",
                   peer().apiPort(), env().dir().string())},
      {fmt::format("api_base=http://127.0.0.1:{}/QuarnelServer/", peer().apiPort()),
       fmt::format("api_base http://127.0.0.1:{}/QuarnelServer/ refused: the service is reached "
                   "over https only (insecure_testing=1 allows http for a test service)",
                   peer().apiPort())},
  };
  for (const auto& [setting, reason] : statusRows) {
    SCOPED_TRACE(setting);
    auto result = cli("alice", {"--set", setting, "status"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ombrel-cli: " + reason + "\n");
    EXPECT_NE(result.out.find("registration: registered (not confirmed"), std::string::npos)
        << result.out;
    // The reason is the last line, in a pipe too.
    auto piped = cli("alice", {"--set", setting, "status"}, true);
    EXPECT_TRUE(piped.out.ends_with("\nombrel-cli: " + reason + "\n")) << piped.out;
  }

  // receive, when nothing arrives because the message poll's host cannot be reached: named.
  SilentListener closedToo;
  closedToo.close();
  const auto waited =
      cli("alice", {"--set", fmt::format("push_ports={},{}", closed.port(), closedToo.port()),
                    "receive", "--out", out, "--timeout", "2"});
  EXPECT_EQ(waited.status, 1);
  EXPECT_EQ(waited.err,
            fmt::format("ombrel-cli: 0 of 1 messages played (waited 2 s, --timeout); the message "
                        "poll cannot reach the push host 127.0.0.1 on port {} or {}: connection "
                        "refused (is ombrel-peer running?)\n",
                        closed.port(), closedToo.port()));
}

TEST_F(CliTest, UnusableInputIsRefusedBeforeAnythingRuns) {
  const auto empty = env().dir() / "empty.wav";
  ASSERT_TRUE(platform::audio::wav::writeFile(empty, {}, 16000));
  std::filesystem::create_directories(env().dir() / "alice");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const auto text = env().dir() / "notes.wav";
  std::ofstream(text) << "not a sound at all, only some words";
  // Small files whose rate would make them hours of speech, or a resampler's filter of
  // millions of taps.
  const std::vector<std::int16_t> someSamples(100, 1000);
  const auto slow = env().dir() / "one-hertz.wav";
  ASSERT_TRUE(platform::audio::wav::writeFile(slow, someSamples, 1));
  const auto fast = env().dir() / "two-gigahertz.wav";
  ASSERT_TRUE(platform::audio::wav::writeFile(fast, someSamples, 2'000'000'000));
  // Rates the decoder refuses without naming them ("SF_INFO struct incomplete").
  auto withRate = [&](const char* name, std::uint32_t rate) {
    const auto path = env().dir() / name;
    EXPECT_TRUE(platform::audio::wav::writeFile(path, someSamples, 16000));
    std::string bytes = read(path);
    const auto format = bytes.find("fmt ");
    EXPECT_NE(format, std::string::npos);
    for (int i = 0; i < 4; ++i) bytes[format + 12 + i] = static_cast<char>(rate >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  };
  const auto zeroRate = withRate("zero-hertz.wav", 0);
  const auto allOnesRate = withRate("all-ones-hertz.wav", 0xFFFFFFFF);
  const Row rows[] = {
      {"a sound file that is not one",
       {"send", "--to", "bob", text.string()},
       "ombrel-cli: cannot read the sound file " + text.string() + ": Format not recognised\n"},
      {"a sound file with no samples",
       {"send", "--to", "bob", empty.string()},
       "the sound file " + empty.string() + " holds no samples: nothing to send"},
      {"a sample rate too low for speech",
       {"send", "--to", "bob", slow.string()},
       "cannot send the sound file " + slow.string() +
           ": its sample rate of 1 Hz is below the 8000 Hz that speech needs\n"},
      {"an absurd sample rate",
       {"send", "--to", "bob", fast.string()},
       "cannot send the sound file " + fast.string() +
           ": its sample rate of 2000000000 Hz is above the highest taken, 384000 Hz\n"},
      {"a sample rate of 0 Hz",
       {"send", "--to", "bob", zeroRate.string()},
       "ombrel-cli: cannot send the sound file " + zeroRate.string() +
           ": its sample rate of 0 Hz is below the 8000 Hz that speech needs\n"},
      {"a sample rate of 4294967295 Hz",
       {"send", "--to", "bob", allOnesRate.string()},
       "ombrel-cli: cannot send the sound file " + allOnesRate.string() +
           ": its sample rate of 4294967295 Hz is above the highest taken, 384000 Hz\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto result = cli("alice", r.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
}

TEST_F(CliTest, SetupThenARefusedSendEndsWithTheAlertsText) {
  auto setup = cli("alice", {"setup", "--name", "Alice", "--address", "email:alice@example.org"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_FALSE(setup.out.empty()) << "the account name";
  EXPECT_TRUE(foreignLines(setup.err).empty()) << setup.err;
  // The log went to the profile, each line with its time (ISO 8601, milliseconds).
  std::ifstream logFile(env().dir() / "alice" / "data" / "ombrel-cli.log");
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*)");
  int logLines = 0;
  for (std::string line; std::getline(logFile, line); ++logLines)
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_GT(logLines, 0);
  auto verbose = cli("alice", {"--verbose", "status"});
  EXPECT_EQ(verbose.status, 0);
  EXPECT_FALSE(foreignLines(verbose.err).empty()) << "--verbose shows the log";
  // ... with the times the file gives its lines.
  for (const auto& line : foreignLines(verbose.err))
    EXPECT_TRUE(std::regex_match(line, stamped)) << line;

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
  EXPECT_TRUE(foreignLines(sent.err).empty()) << sent.err;
  // One refusal, one line: the alert's text is in the failure line only, and no timing.
  EXPECT_EQ(occurrences(sent.err, "is either not registered"), 1u) << sent.err;
  EXPECT_EQ(occurrences(sent.err, "\n"), 1u) << sent.err;

  // A time-out names the option that sets it.
  auto waited =
      cli("alice", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "1"});
  EXPECT_EQ(waited.status, 1);
  EXPECT_EQ(waited.err, "ombrel-cli: 0 of 1 messages played (waited 1 s, --timeout)\n");
}

// A service that refuses the account: one refusal may pass (a restarted service, a database
// briefly away), so status, send, receive and setup say so in one line each and keep the
// account; setup makes a new one only once the refusal has lasted as long as the app waits
// before it asks (three checks over ten minutes, counted over the runs), saying so once.
TEST_F(CliTest, AnAccountTheServiceRefusesIsReplacedOnlyBySetupOnceTheRefusalLasts) {
  const std::vector<std::string> setupArgs = {"setup", "--name", "Alice", "--address",
                                              "email:alice@example.org"};
  auto first = cli("alice", setupArgs);
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string old = first.out.substr(0, first.out.find('\n'));
  const std::string password = *peer().state().passwordFor(old);
  peer().state().setPassword(old, "what the service knows now");

  auto refused = cli("alice", {"status"});
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_NE(refused.out.find("account: " + old + " (refused by the service this time; kept"),
            std::string::npos)
      << refused.out;
  EXPECT_NE(refused.out.find("registration: not registered"), std::string::npos) << refused.out;

  auto sent = cli("alice", {"send", "--to", "email:bob@example.org", sayable()});
  EXPECT_EQ(sent.status, 1) << sent.err;
  EXPECT_TRUE(sent.err.ends_with("ombrel-cli: the service refused this upload (account " + old +
                                 "): the message was not sent\n"))
      << sent.err;
  EXPECT_EQ(occurrences(sent.err, "refuse"), 1u) << sent.err;
  EXPECT_EQ(sent.err.find("ask"), std::string::npos) << "nobody asks here: " << sent.err;
  EXPECT_TRUE(foreignLines(sent.err).empty()) << sent.err;

  const std::string keptText = "the service refused the account " + old +
                               " this time; it is kept, as the refusal may pass (setup makes a "
                               "new one once it has lasted ten minutes)\n";
  auto received =
      cli("alice", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "600"});
  EXPECT_EQ(received.status, 1);
  EXPECT_EQ(received.err, "ombrel-cli: no message can be received: " + keptText)
      << "said at once, not after the time-out";

  auto kept = cli("alice", setupArgs);
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(kept.out.empty()) << kept.out;
  EXPECT_EQ(kept.err, "ombrel-cli: set-up did not finish: " + keptText);
  EXPECT_EQ(peer().state().accountCount(), 1u) << "no new account";

  // The service knows the account again: all is as before, and the refusals start over.
  peer().state().setPassword(old, password);
  auto back = cli("alice", {"status"});
  EXPECT_NE(back.out.find("account: " + old + "\n"), std::string::npos) << back.out;

  // Refused again, and by now for ten minutes over three checks: the last two as earlier
  // runs would have left them.
  peer().state().setPassword(old, "what the service knows now");
  const auto defaultsFile = env().dir() / "alice" / "config" / "defaults.plist";
  auto defaults = parsePropertyList(read(defaultsFile));
  ASSERT_TRUE(defaults && defaults->dictionary());
  Dictionary values = *defaults->dictionary();
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  values["quarnel_account_refusal"] = Value(Dictionary{{"name", Value(old)},
                                                       {"first", Value(now - 11 * 60.0)},
                                                       {"lastCounted", Value(now - 6 * 60.0)},
                                                       {"checks", Value(2)}});
  ASSERT_TRUE(writeFileAtomically(defaultsFile.string(), propertyListXML(Value(values))));
  auto again = cli("alice", setupArgs);
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string renewed = again.out.substr(0, again.out.find('\n'));
  EXPECT_NE(renewed, old);
  EXPECT_TRUE(peer().state().passwordFor(renewed));
  EXPECT_EQ(again.err, "ombrel-cli: the service has refused the account " + old +
                           " for over ten minutes: making a new one\n");

  auto status = cli("alice", {"status"});
  EXPECT_NE(status.out.find("account: " + renewed + "\n"), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("registration: registered\n"), std::string::npos) << status.out;
}

// A keychain file gone (deleted, or a symbolic link to nothing) erases nothing and makes no
// account: each command says in one line that the password is missing and that setup makes
// a new account; with the file back all is as before, and setup makes a new one when asked.
TEST_F(CliTest, AMissingPasswordKeepsTheAccountUntilSetup) {
  auto first = cli("erin", {"setup", "--name", "Erin"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string name = first.out.substr(0, first.out.find('\n'));
  const auto keychain = env().dir() / "erin" / "config" / "keychain.plist";
  const std::string kept = read(keychain);
  const std::string missing = "the password of the account " + name +
                              " is missing from the keychain; setup makes a new account\n";
  struct Row {
    const char* name;
    std::function<void()> lose;
  };
  const Row rows[] = {
      {"deleted", [&] { std::filesystem::remove(keychain); }},
      {"a link to nothing",
       [&] {
         std::filesystem::remove(keychain);
         std::filesystem::create_symlink(env().dir() / "nowhere.plist", keychain);
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.lose();
    auto status = cli("erin", {"status"});
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("account: " + name +
                              " (its password is missing; setup makes a new account)\n"),
              std::string::npos)
        << status.out;
    EXPECT_TRUE(status.err.empty()) << status.err;
    auto send = cli("erin", {"send", "--to", "bob", sayable()});
    EXPECT_EQ(send.status, 1);
    EXPECT_EQ(send.err, "ombrel-cli: the message was not sent: " + missing);
    auto receive =
        cli("erin", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "600"});
    EXPECT_EQ(receive.status, 1);
    EXPECT_EQ(receive.err, "ombrel-cli: no message can be received: " + missing);
    EXPECT_EQ(peer().state().accountCount(), 1u) << "no new account";
    EXPECT_TRUE(peer().requests().forPath("ptt/SubmitMessage").empty());

    std::filesystem::remove(keychain);
    std::ofstream(keychain) << kept;
    auto back = cli("erin", {"status"});
    EXPECT_NE(back.out.find("account: " + name + "\nregistration: registered\n"), std::string::npos)
        << back.out;
  }

  std::filesystem::remove(keychain);
  auto renewed = cli("erin", {"setup", "--name", "Erin"});
  ASSERT_EQ(renewed.status, 0) << renewed.err;
  EXPECT_NE(renewed.out, first.out);
  EXPECT_EQ(renewed.err,
            "ombrel-cli: the password of the account " + name + " is missing: making a new one\n");
  EXPECT_EQ(peer().state().accountCount(), 2u);
}

// A keychain that cannot be read keeps the account: set-up stops and says why, status says
// the password cannot be read, and with the keychain readable again all is as before.
TEST_F(CliTest, AnUnreadableKeychainKeepsTheAccount) {
  auto first = cli("carol", {"setup", "--name", "Carol"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string name = first.out.substr(0, first.out.find('\n'));
  const auto keychain = env().dir() / "carol" / "config" / "keychain.plist";
  ASSERT_TRUE(std::filesystem::exists(keychain));
  const std::string kept = read(keychain);
  std::ofstream(keychain, std::ios::trunc) << "<plist><dict><key>cut short";

  const std::string why = "the keychain file " + keychain.string() + " is damaged";
  auto status = cli("carol", {"status"});
  EXPECT_EQ(status.status, 0) << status.err;
  EXPECT_NE(status.out.find("account: " + name + " (its password cannot be read: " + why +
                            ")\nregistration: registered (not confirmed: the account's password "
                            "cannot be read)\n"),
            std::string::npos)
      << status.out;
  auto setup = cli("carol", {"setup", "--name", "Carol"});
  EXPECT_EQ(setup.status, 1);
  EXPECT_TRUE(setup.out.empty());
  EXPECT_NE(setup.err.find("ombrel-cli: set-up did not finish: " + why), std::string::npos)
      << setup.err;
  // Said once, by the launch's alert, and nothing is recorded or sent.
  auto send = cli("carol", {"send", "--to", "bob", sayable()});
  EXPECT_EQ(send.status, 1);
  EXPECT_TRUE(send.out.empty());
  EXPECT_EQ(occurrences(send.err, why), 1u) << send.err;
  EXPECT_TRUE(send.err.ends_with("ombrel-cli: the message was not sent\n")) << send.err;
  EXPECT_TRUE(peer().requests().forPath("ptt/SubmitMessage").empty());
  // Nothing can arrive: said at once, in one line, not after the time-out.
  auto receive =
      cli("carol", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "600"});
  EXPECT_EQ(receive.status, 1);
  EXPECT_EQ(receive.err, "ombrel-cli: no message can be received: the password of the account " +
                             name + " cannot be read: " + why + "\n");
  EXPECT_EQ(read(keychain), "<plist><dict><key>cut short") << "nothing written over it";
  EXPECT_EQ(peer().state().accountCount(), 1u) << "no new account";

  std::ofstream(keychain, std::ios::trunc) << kept;
  auto back = cli("carol", {"status"});
  EXPECT_NE(back.out.find("account: " + name + "\n"), std::string::npos) << back.out;
  EXPECT_NE(back.out.find("registration: registered\n"), std::string::npos) << back.out;
}

// A damaged settings file is set aside: the run that set it aside says where in one line on
// standard error, whatever else it says, and status says so in place of a bare "not
// registered" (the service still holds the registration) until a setup has made the settings
// again. The account, kept in the keychain, stays the same throughout.
TEST_F(CliTest, DamagedSettingsAreSaidOnceAndShownByStatusUntilSetup) {
  auto first = cli("dora", {"setup", "--name", "Dora", "--address", "email:dora@example.org"});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string name = first.out.substr(0, first.out.find('\n'));
  const auto defaults = env().dir() / "dora" / "config" / "defaults.plist";
  std::ofstream(defaults, std::ios::trunc) << "<plist><dict><key>quarnel_username</key><str";
  const std::string aside = defaults.string() + ".unreadable";
  const std::string setAside = "account: " + name +
                               "\nregistration: not registered (the settings were damaged and "
                               "set aside as " +
                               aside + "; setup makes them again)\n";

  auto told = cli("dora", {"status"});
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_EQ(told.err, "alert: Ombrel's settings file was damaged. It has been set aside as " +
                          aside + ", and Ombrel starts with its default settings.\n");
  EXPECT_NE(told.out.find(setAside), std::string::npos) << told.out;
  EXPECT_EQ(read(aside), "<plist><dict><key>quarnel_username</key><str") << "kept as it was";

  auto again = cli("dora", {"status"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(again.err.empty()) << again.err;
  EXPECT_NE(again.out.find(setAside), std::string::npos) << again.out;

  auto setup = cli("dora", {"setup", "--name", "Dora", "--address", "email:dora@example.org"});
  ASSERT_EQ(setup.status, 0) << setup.err;
  EXPECT_EQ(setup.out, name + "\n") << "the same account";
  auto after = cli("dora", {"status"});
  EXPECT_NE(after.out.find("account: " + name + "\nregistration: registered\n"), std::string::npos)
      << after.out;
  EXPECT_EQ(peer().state().accountCount(), 1u) << "no new account";

  // A receive that ends at once, its store damaged too, says it as well as why it ended.
  ASSERT_EQ(cli("erin", {"setup", "--name", "Erin"}).status, 0);
  const auto erin = env().dir() / "erin";
  std::ofstream(erin / "config" / "defaults.plist", std::ios::trunc) << "<plist><dict><key>";
  const auto store = erin / "data" / "Ombrel.sqlite";
  for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(store.string() + suffix);
  std::ofstream(store, std::ios::binary | std::ios::trunc) << std::string(4096, '\x5a');
  auto receive =
      cli("erin", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "600"});
  EXPECT_EQ(receive.status, 1);
  EXPECT_TRUE(receive.err.starts_with(
      "alert: Ombrel's settings file was damaged. It has been set aside as " +
      (erin / "config" / "defaults.plist.unreadable").string() +
      ", and Ombrel starts with its default settings.\nombrel-cli: no message can be received: "
      "the message store " +
      store.string() + " cannot be opened: "))
      << receive.err;
  EXPECT_EQ(occurrences(receive.err, "\n"), 2u) << receive.err;
}

// A message store that cannot be opened is an error for status, not "conversations: 0", and
// for receive at once, not after its time-out; the file is left as it was for the user to
// restore or examine.
TEST_F(CliTest, AStoreThatCannotBeOpenedFailsAtOnceAndIsLeftAsItIs) {
  ASSERT_EQ(cli("dave", {"setup", "--name", "Dave"}).status, 0);
  const auto store = env().dir() / "dave" / "data" / "Ombrel.sqlite";
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a store", std::string(4096, '\x5a')},
      {"its header alone", std::string("SQLite format 3\0", 16) + std::string(84, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(store.string() + suffix);
    std::ofstream(store, std::ios::binary | std::ios::trunc) << c.bytes;
    auto status = cli("dave", {"status"});
    EXPECT_EQ(status.status, 1) << status.out;
    EXPECT_EQ(status.out.find("conversations:"), std::string::npos) << status.out;
    EXPECT_NE(
        status.err.find("ombrel-cli: the message store " + store.string() + " cannot be opened: "),
        std::string::npos)
        << status.err;
    auto receive =
        cli("dave", {"receive", "--out", (env().dir() / "heard").string(), "--timeout", "600"});
    EXPECT_EQ(receive.status, 1);
    EXPECT_TRUE(
        receive.err.starts_with("ombrel-cli: no message can be received: the message "
                                "store " +
                                store.string() + " cannot be opened: "))
        << receive.err;
    EXPECT_EQ(occurrences(receive.err, "\n"), 1u) << receive.err;
    EXPECT_EQ(read(store), c.bytes) << "left as it was";
  }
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
  std::string send(const char* from, const char* to) { return send(from, to, wav_); }
  std::string send(const char* from, const char* to, const std::string& wav) {
    auto r = cli(from, {"send", "--to", fmt::format("email:{}@example.org", to), wav});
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

// One rule for setup's --address and send's --to: an address is stored and looked up in one
// form, however its letters are written and whatever blanks a paste brought along.
TEST_F(CliNoLossTest, AnAddressReachesItsUserHoweverItIsWritten) {
  const auto setup =
      cli("carol", {"setup", "--name", "Carol", "--address", "email:Carol@Example.org "});
  ASSERT_EQ(setup.status, 0) << setup.err;
  std::vector<std::string> sent;
  for (const char* to : {"email:carol@example.org", "EMAIL:CAROL@EXAMPLE.ORG",
                         " Email: Carol@Example.org\t", "email:Carol@Example.org "}) {
    SCOPED_TRACE(to);
    const auto r = cli("alice", {"send", "--to", to, wav_});
    EXPECT_EQ(r.status, 0) << r.err;
    sent.push_back(r.out.substr(0, r.out.find('\n')));
  }
  const auto heard = cli("carol", {"receive", "--out", (env().dir() / "carol-heard").string(),
                                   "--count", std::to_string(sent.size())});
  EXPECT_EQ(heard.status, 0) << heard.err;
  std::vector<std::string> ids;
  std::istringstream lines(heard.out);
  for (std::string line; std::getline(lines, line);) ids.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(ids, sent);
}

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

// Messages that waited pour in at once: receive is the user asking to hear them (the tap the
// flood alert asks for), so it plays every one, in order, and shows no flood alert.
TEST_F(CliNoLossTest, AFloodOfWaitingMessagesIsPlayedInOrder) {
  const std::string firstID = send("alice", "bob");
  const auto first = peer().state().messages().find(firstID);
  ASSERT_TRUE(first);
  std::vector<std::string> sent{firstID};
  // More than the 22 that a quick run of arrivals allows before automatic playback stops.
  while (sent.size() < 27)
    sent.push_back(peer().state().storeMessage(first->recipient, first->sender, first->audio));
  auto r = cli("bob", {"receive", "--out", (env().dir() / "heard").string(), "--count", "27",
                       "--timeout", "600"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> heard;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    heard.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(heard, sent);
  EXPECT_EQ(r.err.find("lot of messages"), std::string::npos) << r.err;
}

// A WAV file cut short of the length its header announces: what it holds is sent, and the
// sender is told that it ends early.
TEST_F(CliNoLossTest, AFileCutShortIsSentAndSaidToEndEarly) {
  const auto file = env().dir() / "cut.wav";
  ASSERT_TRUE(writeTone(file, kSoundFormats[0], 0.3, 1.0));
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
  auto r = cli("alice", {"send", "--to", "email:bob@example.org", file.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(peer().state().messages().find(r.out.substr(0, r.out.find('\n')))) << r.out;
  EXPECT_TRUE(std::regex_search(
      r.err,
      std::regex("ombrel-cli: the sound file " + file.string() +
                 " ends early: its header announces 1\\.00 s of sound, it holds 0\\.[0-9]{2} "
                 "s: what it holds is sent\n")))
      << r.err;
  // A whole file says nothing of the kind.
  EXPECT_EQ(cli("alice", {"send", "--to", "email:bob@example.org", wav_}).err.find("ends early"),
            std::string::npos);
}

// Whatever encoding the file holds, the recipient hears the tone at about the level it had:
// never silence reported as sent.
TEST_F(CliNoLossTest, EveryEncodingArrivesAtTheLevelItWasSent) {
  constexpr double kPeak = 0.3;
  const double sentLevel = kPeak / std::numbers::sqrt2;
  std::vector<std::string> sent;
  for (const auto& format : kSoundFormats) {
    const auto file = env().dir() / fmt::format("tone-{}.wav", sent.size());
    ASSERT_TRUE(writeTone(file, format, kPeak, 1.0)) << format.name;
    sent.push_back(send("alice", "bob", file.string()));
  }
  EXPECT_EQ(receive(static_cast<int>(sent.size())), sent);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(kSoundFormats[i].name);
    auto heard = platform::audio::wav::readFile(env().dir() / "heard" / (sent[i] + ".wav"));
    ASSERT_TRUE(heard);
    // The codec and the start and end of the recording cost some level, never most of it.
    const double level = rmsLevel(heard->samples);
    EXPECT_GT(level, sentLevel * 0.5);
    EXPECT_LT(level, sentLevel * 1.5);
  }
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

// The service stored the message and answered 201 with its ID, but the rest of its reply
// trickles a byte a second: a `send` that runs out of time reports the message as sent.
// Bob blocked Alice: the service refuses her message as it refuses anyone who takes no
// messages, she is told so in the alert's words, and nothing reaches Bob; once he unblocks
// her, her next message plays for him.
TEST_F(CliNoLossTest, ABlockedSenderIsToldThePrivacyRefusalAndNothingArrives) {
  auto account = [&](const char* who) {
    auto users =
        peer().state().contacts().usersWithAddress(fmt::format("email:{}@example.org", who));
    return users.empty() ? std::string() : users.front();
  };
  const std::string alice = account("alice"), bob = account("bob");
  ASSERT_FALSE(alice.empty());
  ASSERT_FALSE(bob.empty());
  peer().state().contacts().setTrustLevel(bob, alice, 0);  // as "Block This User" records it

  auto refused = cli("alice", {"send", "--to", "email:bob@example.org", wav_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.out.empty()) << "no message ID";
  EXPECT_NE(refused.err.find("the message was not sent: bob@example.org is either not registered "
                             "with Ombrel or their privacy settings prevent them from accepting "
                             "messages right now"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(peer().state().messages().messagesAfter(bob, 0).empty());

  peer().state().contacts().setTrustLevel(bob, alice, 1);  // "Unblock This User"
  const std::string id = send("alice", "bob");
  EXPECT_EQ(receive(1), std::vector<std::string>{id});
}

TEST_F(CliNoLossTest, AMessageTheServiceTookIsSentThoughItsReplyTrickles) {
  peer().faults().push("ptt/SubmitMessage",
                       peer::Fault::trickledBody(std::string(600, ' '), std::chrono::seconds(1)));
  auto r = cli("alice", {"send", "--timeout", "3", "--to", "email:bob@example.org", wav_});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("alert: "), std::string::npos) << r.err;
  const std::string id = r.out.substr(0, r.out.find('\n'));
  EXPECT_TRUE(peer().state().messages().find(id)) << "printed: " << r.out;
  std::size_t uploads = peer().requests().forPath("ptt/SubmitMessage").size();
  EXPECT_EQ(uploads, 1u) << "sent again";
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
    // A run waits out its time for the messages held back until the next start: room
    // enough that a busy machine still plays some in each run.
    auto ids = receive(left, 30 + 2 * left);
    idleRuns = ids.empty() ? idleRuns + 1 : 0;
    heard.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(heard, std::multiset<std::string>(sent.begin(), sent.end()));
  for (const auto& id : sent) EXPECT_TRUE(markedPlayed(id)) << id;
}

// A send cut short: the first SIGINT or SIGTERM lets go of the talk button, the second stops
// the upload, and the countdown of a held button ends a long file. What is said agrees with
// what the service holds.
// The "played" line is a promise: a kill at the moment it is written must not make the next
// run play the message again. The line is held in a full pipe while the process is killed.
TEST_F(CliNoLossTest, AMessageSaidPlayedIsSavedAsPlayedBeforeTheLine) {
  const std::string id = send("alice", "bob");
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
  ::fcntl(pipe[1], F_SETFL, O_NONBLOCK);
  const std::string filler(4096, '\n');
  while (::write(pipe[1], filler.data(), filler.size()) > 0) {
  }
  ::fcntl(pipe[1], F_SETFL, 0);  // the child's writes wait for room, which never comes
  const pid_t pid =
      start("bob", {"receive", "--out", (env().dir() / "heard").string()}, false, pipe[1]);
  ::close(pipe[1]);
  // The main thread waits in write(1, ...): it is printing the line.
  const std::string printing = fmt::format("{} 0x1 ", SYS_write);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool held = false;
  while (!held && std::chrono::steady_clock::now() < limit) {
    held = read(fmt::format("/proc/{}/syscall", pid)).starts_with(printing);
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The shell exec'd ombrel-cli in its place, so `pid` is the program itself.
  ::kill(pid, SIGKILL);
  finish(pid);
  ::close(pipe[0]);
  ASSERT_TRUE(held) << "the line was never written";

  sqlite3* db = nullptr;
  const auto store = env().dir() / "bob" / "data" / "Ombrel.sqlite";
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT unplayedConversation FROM QNMessage WHERE messageID = ?",
                               -1, &q, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(q, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW) << "bob's store holds " << id;
  EXPECT_EQ(sqlite3_column_type(q, 0), SQLITE_NULL) << "no longer unplayed";
  sqlite3_finalize(q);
  sqlite3_close(db);
}

class CliCutShortTest : public CliNoLossTest {
 protected:
  void SetUp() override {
    CliNoLossTest::SetUp();
    file_ = (env().dir() / "ten-seconds.wav").string();
    ASSERT_TRUE(writeTone(file_, kSoundFormats[0], 0.3, 10.0));
  }
  pid_t startSend() { return start("alice", {"send", "--to", "email:bob@example.org", file_}); }
  std::size_t uploads() { return peer().requests().forPath("ptt/SubmitMessage").size(); }
  // Waits until the `index`th request to ptt/SubmitMessage meets `ready`.
  bool waitForUpload(std::size_t index,
                     const std::function<bool(const peer::LoggedRequest&)>& ready) {
    return peer().requests().waitFor(
        [&](const std::vector<peer::LoggedRequest>& all) {
          std::size_t seen = 0;
          for (const auto& request : all)
            if (request.path.ends_with("ptt/SubmitMessage") && seen++ == index)
              return ready(request);
          return false;
        },
        std::chrono::seconds(60));
  }
  static bool streaming(const peer::LoggedRequest& r) { return r.bodyBytes > 0; }
  static std::string lastLine(const std::string& text) {
    std::string line, last;
    std::istringstream in(text);
    while (std::getline(in, line)) last = line;
    return last;
  }
  // The seconds of audio the service holds for `id`; none when it holds no such message.
  std::optional<double> heldSeconds(const std::string& id) {
    auto message = peer().state().messages().find(id);
    if (!message) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(message->audio.data());
    return codec::frameCount(std::span(bytes, message->audio.size())) * 0.02;
  }
  std::string file_;
};

TEST_F(CliCutShortTest, TheFirstInterruptionReleasesTheButtonAndWhatWasRecordedIsSent) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal));
    const std::size_t upload = uploads();
    const pid_t pid = startSend();
    ASSERT_TRUE(waitForUpload(upload, streaming));
    ::kill(pid, signal);
    const auto r = finish(pid);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string id = r.out.substr(0, r.out.find('\n'));
    const auto held = heldSeconds(id);
    ASSERT_TRUE(held) << "printed: " << r.out << r.err;
    EXPECT_LT(*held, 10.0) << "cut where it was interrupted";
    EXPECT_NE(r.err.find(fmt::format("sent {:.2f} s of the 10.00 s in {}\n", *held, file_)),
              std::string::npos)
        << r.err;
  }
}

TEST_F(CliCutShortTest, AFileLongerThanTheRecordingLimitEndsWhereTheCountdownEndsIt) {
  const auto file = (env().dir() / "thirty-two-seconds.wav").string();
  ASSERT_TRUE(writeTone(file, kSoundFormats[0], 0.3, 32.0));
  const auto r = cli("alice", {"send", "--to", "email:bob@example.org", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("the recording limit of 30 s was reached before the end of " + file +
                       ": the recording ends there\n"),
            std::string::npos)
      << r.err;
  const auto held = heldSeconds(r.out.substr(0, r.out.find('\n')));
  ASSERT_TRUE(held) << r.out << r.err;
  EXPECT_GT(*held, 25.0);
  EXPECT_LT(*held, 31.0);
  EXPECT_NE(r.err.find(fmt::format("sent {:.2f} s of the 32.00 s in {}\n", *held, file)),
            std::string::npos)
      << r.err;
}

TEST_F(CliCutShortTest, ASecondInterruptionStopsTheUploadAndSaysWhatTheServiceMayHold) {
  struct Row {
    const char* name;
    peer::Fault reply;
    // When the second interruption comes.
    std::function<bool(const peer::LoggedRequest&)> ready;
    bool sent;
  };
  const Row rows[] = {
      {"the service took it and its reply trickles",
       peer::Fault::trickledBody(std::string(600, ' '), std::chrono::seconds(1)),
       [](const peer::LoggedRequest& r) { return r.status == 201; }, true},
      // Last: the held reply keeps one of the peer's threads until it stops.
      {"the whole recording went out and the reply is held",
       peer::Fault::delayed(std::chrono::minutes(10)),
       [](const peer::LoggedRequest& r) { return r.bodyEnded.has_value(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    peer().faults().push("ptt/SubmitMessage", row.reply);
    const std::size_t upload = uploads();
    const pid_t pid = startSend();
    ASSERT_TRUE(waitForUpload(upload, streaming));
    ::kill(pid, SIGINT);
    ASSERT_TRUE(waitForUpload(upload, row.ready));
    ::kill(pid, SIGINT);
    const auto r = finish(pid);
    if (row.sent) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(heldSeconds(r.out.substr(0, r.out.find('\n')))) << r.out << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.out.empty()) << r.out;
      // One line, with what went out, and no alert that says the opposite.
      EXPECT_TRUE(std::regex_match(
          lastLine(r.err),
          std::regex("ombrel-cli: interrupted again: the upload was stopped after the whole "
                     "recording \\([0-9]+\\.[0-9]{2} s\\) went out, before the service "
                     "confirmed it: the service may hold the message")))
          << r.err;
      EXPECT_EQ(r.err.find("Your message was sent"), std::string::npos) << r.err;
    }
  }
}

class CliFullDiskTest : public CliNoLossTest {
 protected:
  static std::string regexQuoted(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  }
  // The received messages `who`'s store holds unplayed; -1 when it cannot be read.
  int unplayedStored(const std::string& who) {
    const auto file = env().dir() / who / "data" / "Ombrel.sqlite";
    int count = -1;
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM QNMessage WHERE originated = 0 AND "
                           "unplayedConversation IS NOT NULL",
                           -1, &q, nullptr) == SQLITE_OK &&
        sqlite3_step(q) == SQLITE_ROW)
      count = sqlite3_column_int(q, 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
    return count;
  }
  // The IDs of the sent messages `who`'s store holds with their audio.
  std::multiset<std::string> storedSent(const std::string& who) {
    std::multiset<std::string> ids;
    const auto file = env().dir() / who / "data" / "Ombrel.sqlite";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT m.messageID FROM QNMessage m JOIN QNMessageAudio a ON "
                             "a.pk = m.audio WHERE m.originated = 1 AND length(a.audioData) > 0",
                             -1, &q, nullptr) == SQLITE_OK)
        while (sqlite3_step(q) == SQLITE_ROW)
          ids.insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return ids;
  }
};

// Three sends on a nearly full disk, each confirmed by the service; then the space returns
// and the sender's app starts again.
TEST_F(CliFullDiskTest, EveryMessageSentIsInTheHistoryOnceThereIsRoomOrSaidOnceToBeLost) {
  struct Row {
    const char* name;
    std::uintmax_t freeKB;
    bool roomSetAside;  // false: an earlier full disk used the room the app sets aside
  };
  const Row rows[] = {
      {"no space left", 0, true},
      // Enough for the kept files, not for the store's log: a failed save kept it all.
      {"70 KB left", 70, true},
      {"no space left and none set aside", 0, false},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string who = fmt::format("alice{}", ++n);
    SmallDisk disk(env().dir() / who);
    if (!disk.mounted()) GTEST_SKIP() << SmallDisk::kCannotMount;
    auto r =
        cli(who, {"setup", "--name", who, "--address", fmt::format("email:{}@example.org", who)});
    ASSERT_EQ(r.status, 0) << r.err;
    if (!row.roomSetAside) std::filesystem::remove_all(env().dir() / who / "data" / "unsaved-sent");
    ASSERT_TRUE(disk.fillLeaving(row.freeKB));

    std::multiset<std::string> sent;
    for (int i = 0; i < 3; ++i) {
      r = cli(who, {"send", "--to", "email:bob@example.org", wav_});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string id = r.out.substr(0, r.out.find('\n'));
      ASSERT_TRUE(peer().state().messages().find(id)) << "the service has it: " << r.out;
      sent.insert(id);
      EXPECT_EQ(occurrences(r.err,
                            "alert: Not enough disk space: your message to "
                            "bob@example.org of "),
                row.roomSetAside ? 0u : 1u)
          << r.err;
    }
    disk.free();
    ASSERT_EQ(cli(who, {"status"}).status, 0);
    EXPECT_EQ(storedSent(who), row.roomSetAside ? sent : std::multiset<std::string>());
  }
}

// Three messages wait for a receiver whose disk is nearly full: a run on the full disk plays
// what it can store and ends at once, in one line, when the disk takes no more; a message
// heard whose played state the disk refused is printed with a note and kept as heard. Once
// there is room, a run plays the rest and stores the heard ones played without playing them
// again. Each is printed once, and the service and the store agree.
TEST_F(CliFullDiskTest, EveryWaitingMessageIsPlayedOnceOverARunOnTheFullDiskAndOneWithRoom) {
  const std::uintmax_t rows[] = {0, 40, 100, 110, 120, 200};  // KB left
  const std::regex heardNote(
      "ombrel-cli: (\\S+) was heard, but the disk could not take its played state: it is kept "
      "as heard, and a later run with room stores it as played and tells the service, without "
      "playing it again");
  int n = 0;
  for (const auto freeKB : rows) {
    SCOPED_TRACE(fmt::format("{} KB left", freeKB));
    const std::string who = fmt::format("bob{}", ++n);
    SmallDisk disk(env().dir() / who);
    if (!disk.mounted()) GTEST_SKIP() << SmallDisk::kCannotMount;
    auto r =
        cli(who, {"setup", "--name", who, "--address", fmt::format("email:{}@example.org", who)});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> sent;
    for (int i = 0; i < 3; ++i) sent.insert(send("alice", who.c_str()));
    ASSERT_TRUE(disk.fillLeaving(freeKB));

    const auto heard = env().dir() / (who + "-heard");
    auto receive = [&](int count) {
      auto result = cli(who, {"receive", "--out", heard.string(), "--count", std::to_string(count),
                              "--timeout", "600"});
      std::vector<std::string> ids;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);)
        ids.push_back(line.substr(0, line.find('\t')));
      return std::pair{result, ids};
    };
    auto [full, played] = receive(3);
    // The notes of messages kept as heard, each for a message printed; then, when not all
    // could play, the one line that says why.
    std::string why;
    std::istringstream errLines(full.err);
    for (std::string line; std::getline(errLines, line);) {
      std::smatch note;
      if (std::regex_match(line, note, heardNote))
        EXPECT_EQ(std::count(played.begin(), played.end(), note[1].str()), 1) << line;
      else
        why += line + "\n";
    }
    if (played.size() < 3) {
      EXPECT_EQ(full.status, 1);
      EXPECT_TRUE(std::regex_match(
          why, std::regex(fmt::format("ombrel-cli: ({0} of 3 messages played|no message can "
                                      "be received): the disk that holds {1} is full \\("
                                      "[0-9]+ KB free\\)(; the others wait for a receive "
                                      "with room)?\n",
                                      played.size(),
                                      regexQuoted((env().dir() / who / "data").string())))))
          << full.err;
    } else {
      EXPECT_EQ(why, "") << full.err;
    }
    disk.free();
    if (played.size() < 3) {
      auto [withRoom, rest] = receive(3 - static_cast<int>(played.size()));
      EXPECT_EQ(withRoom.status, 0) << withRoom.err;
      played.insert(played.end(), rest.begin(), rest.end());
    } else {
      ASSERT_EQ(cli(who, {"status"}).status, 0);  // a run with room, playing nothing
    }
    EXPECT_EQ(std::multiset<std::string>(played.begin(), played.end()),
              std::multiset<std::string>(sent.begin(), sent.end()));
    for (const auto& id : sent) EXPECT_TRUE(markedPlayed(id)) << id;
    EXPECT_EQ(unplayedStored(who), 0);
    const auto marks = env().dir() / who / "data" / "heard-unsaved";
    EXPECT_TRUE(!std::filesystem::exists(marks) || std::filesystem::is_empty(marks));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(heard),
                            std::filesystem::directory_iterator()),
              3);
  }
}

}  // namespace
}  // namespace qn::test
