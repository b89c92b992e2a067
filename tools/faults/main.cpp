// ombrel-faults: N sends from one headless client to another through an in-process peer,
// about one in three with a scripted fault; then counts what the service stored, what the
// recipient played and marked, and what each sender was told.
// Usage: ombrel-faults --cli PATH [--sends N] [--seed S] [--keep]
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FaultPlan.h"
#include "PeerServer.h"
#include "Tally.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qn::faults {
namespace {

constexpr const char* kUsage =
    "usage: ombrel-faults --cli PATH [--sends N] [--seed S] [--keep]\n"
    "  --cli PATH   the ombrel-cli program to run as both clients\n"
    "  --sends N    how many messages to send (default 50)\n"
    "  --seed S     the seed of the fault draw (default 31)\n"
    "  --keep       keep the work folder (it is kept anyway when the run fails)\n";

// Set from the command line by main; cli has no default and must be given.
struct Options {
  fs::path cli;
  int sends = 50;
  unsigned seed = 31;
  bool keep = false;
};

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string lastLine(const std::string& text) {
  // Trailing newlines are skipped, so "id1\nid2\n\n" gives "id2"; text that is empty or holds only
  // newlines gives an empty string.
  auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  auto start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// The command's own last line on standard error (the log lines around it are not): what the
// user was told.
std::string cliAnswer(const std::string& stderrText) {
  std::istringstream in(stderrText);
  std::string line, answer = "(no answer)";
  // Of the lines with the prefix, the last one wins, with its 12 prefix characters cut off and
  // release lines passed over; with none, the answer stays "(no answer)".
  while (std::getline(in, line))
    if (line.rfind("ombrel-cli: ", 0) == 0 && line.rfind("ombrel-cli: released at", 0) != 0)
      answer = line.substr(12);
  return answer;
}

// 0.8 s of a 440 Hz tone, 16-bit mono at 16 kHz: what every send speaks.
constexpr int kRate = 16000, kSamples = kRate * 8 / 10;
// 12800 samples make 40 frames of 320.
constexpr int kToneFrames = kSamples / 320;  // 20 ms frames

// Writes a 44-byte PCM WAV header (format 1, one channel, 32000 bytes a second, 2-byte blocks, 16
// bits) and then the samples; the RIFF size is 36 plus the 25600 data bytes.
void writeTone(const fs::path& file) {
  std::vector<std::int16_t> pcm(kSamples);
  // A peak of 8000 stays well inside the 16-bit range.
  for (int i = 0; i < kSamples; ++i)
    pcm[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
  auto u32 = [](std::ostream& o, std::uint32_t v) { o.write(reinterpret_cast<char*>(&v), 4); };
  auto u16 = [](std::ostream& o, std::uint16_t v) { o.write(reinterpret_cast<char*>(&v), 2); };
  std::ofstream out(file, std::ios::binary);
  out << "RIFF";
  u32(out, 36 + kSamples * 2);
  out << "WAVEfmt ";
  u32(out, 16);
  u16(out, 1);
  u16(out, 1);
  u32(out, kRate);
  u32(out, kRate * 2);
  u16(out, 2);
  u16(out, 16);
  out << "data";
  u32(out, kSamples * 2);
  out.write(reinterpret_cast<const char*>(pcm.data()), kSamples * 2);
}

// Frames of an encoded stream; -1 when it does not end with the end byte where it should.
int framesOf(const std::string& stream) {
  // Each frame is a length byte n followed by n bytes, and a zero byte ends the stream and must be
  // its last. For example, the bytes 2, x, y, 0 give 1 frame, while a stream with no end byte, or
  // an empty one, gives -1.
  std::size_t p = 0;
  int frames = 0;
  while (p < stream.size()) {
    auto n = static_cast<unsigned char>(stream[p]);
    if (n == 0) return p + 1 == stream.size() ? frames : -1;
    if (p + 1 + n > stream.size()) return -1;
    p += 1 + n;
    ++frames;
  }
  return -1;
}

// Samples in the "data" chunk of a 16-bit mono WAV file; -1 when there is none.
long samplesOf(const fs::path& wav) {
  std::string bytes = readFile(wav);
  // Takes the first "data" and counts every byte past it and its 4-byte size as samples of 2
  // bytes; a missing file reads as empty and gives -1.
  auto at = bytes.find("data");
  if (at == std::string::npos || at + 8 > bytes.size()) return -1;
  return static_cast<long>(bytes.size() - at - 8) / 2;
}

// "ID<TAB>file<TAB>start" lines of receive runs: how often each ID was played, and its file.
void readPlayed(const fs::path& file, std::map<std::string, int>& plays,
                std::map<std::string, fs::path>& files) {
  // Adds to the maps it is given, so reading several runs' files sums the plays; lines without a
  // tab are skipped, and the file of a repeat play replaces the earlier one.
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    auto tab2 = line.find('\t', tab + 1);
    std::string id = line.substr(0, tab);
    ++plays[id];
    files[id] =
        line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
  }
}

std::vector<peer::StoredMessage> storedFrom(peer::PeerServer& peer, const std::string& sender) {
  std::vector<peer::StoredMessage> out;
  // IDs are walked m1, m2, ... up to the first one not found, so the result is in ID order; the
  // send loop depends on that to take a send's new copies as those past the old count.
  for (int k = 1;; ++k) {
    auto m = peer.state().messages().find("m" + std::to_string(k));
    if (!m) break;
    if (m->sender == sender) out.push_back(*m);
  }
  return out;
}

int run(const Options& options) {
  // mkdtemp fills in the Xs in place, so pattern becomes the folder's path.
  char pattern[] = "/tmp/ombrel-faults.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a work folder");
  const fs::path work = pattern;
  std::cout << "faults: working in " << work.string() << std::endl;

  // The peer's store and its request log stay in the work folder, to check a failure by.
  fs::create_directories(work / "peer");
  peer::PeerServer peer(
      {.stateDir = work / "peer", .keepState = true, .requestLog = work / "peer" / "requests.log"});
  peer.start();
  const std::string base = "https://127.0.0.1:" + std::to_string(peer.apiPort());
  const std::vector<std::string> settings{"--set",
                                          "api_base=" + peer.apiBase(),
                                          "--set",
                                          "asset_base=" + base + "/assets/",
                                          "--set",
                                          "push_host=127.0.0.1",
                                          "--set",
                                          "push_ports=" + std::to_string(peer.pushPorts()[0]) +
                                              "," + std::to_string(peer.pushPorts()[1]),
                                          "--set",
                                          "ca_file=" + peer.caFile().string(),
                                          "--set",
                                          "keychain=file"};
  // Every command runs with that user's own profile folder under work, then the shared settings,
  // then its own arguments.
  auto cli = [&](const std::string& who, std::vector<std::string> command) {
    std::vector<std::string> args{options.cli.string(), "--profile", (work / who).string()};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), command.begin(), command.end());
    return args;
  };
  // The setup's output file holds the new user's ID on its last line; a setup that fails or times
  // out ends the run with the command's answer.
  auto setup = [&](const std::string& who) {
    ChildProcess p(cli(who, {"setup", "--name", who, "--address", "email:" + who + "@example.org",
                             "--timeout", "60"}),
                   work / (who + "-id.txt"), work / (who + "-setup.log"));
    if (p.wait(90s) != 0)
      throw std::runtime_error(
          who + "'s set-up failed: " + cliAnswer(readFile(work / (who + "-setup.log"))));
    return lastLine(readFile(work / (who + "-id.txt")));
  };
  const std::string alice = setup("alice");
  // Only alice's ID is needed, because stored messages are picked by sender.
  setup("bob");
  writeTone(work / "tone.wav");
  fs::create_directories(work / "played");

  Tally tally;
  // About one send in three draws a fault.
  FaultPlan plan(options.seed, 3);
  // Sends in order, each one's stored copies counted by what it added to the mailbox.
  struct Send {
    int stored = 0;
    bool toldSent = false;
    bool resentByRule = false;
    std::vector<std::string> ids;
  };
  std::vector<Send> sends;
  {
    // One receiver runs through all the sends, with a count and timeout too large to end it; it is
    // stopped at the end of this block.
    ChildProcess receiver(cli("bob", {"receive", "--out", (work / "played").string(), "--count",
                                      "1000000", "--timeout", "1000000"}),
                          work / "played-1.txt", work / "bob-receive-1.log");
    for (int i = 0; i < options.sends; ++i) {
      const FaultKind* kind = plan.next();
      if (kind) {
        // Queued before the send starts, so alice's next request on that path meets it.
        peer.faults().push(kind->path, kind->fault);
        ++tally.faulted;
        ++tally.faults[kind->name];
      }
      // Copies stored before this send; those past this count afterwards belong to this send.
      const auto before = storedFrom(peer, alice).size();
      const auto log = work / ("send-" + std::to_string(i) + ".log");
      ChildProcess send(
          cli("alice", {"send", "--to", "email:bob@example.org", (work / "tone.wav").string()}),
          work / ("send-" + std::to_string(i) + ".txt"), log);
      // -1 means the send did not exit within 180 s, and was killed, or it died of a signal.
      const int rc = send.wait(180s);
      ++tally.sent;
      const auto after = storedFrom(peer, alice);
      Send s;
      s.toldSent = rc == 0;
      s.resentByRule = kind && kind->resentWhole;
      for (auto k = before; k < after.size(); ++k) s.ids.push_back(after[k].id);
      s.stored = static_cast<int>(s.ids.size());
      // The answer is read from the send's log only when it failed with an exit code.
      const std::string told = rc == 0    ? std::string("sent")
                               : rc == -1 ? std::string("(no exit within 180 s)")
                                          : cliAnswer(readFile(log));
      ++tally.told[told];
      sends.push_back(std::move(s));
      if ((i + 1) % 25 == 0) std::cout << "faults: " << i + 1 << " sent" << std::endl;
    }
    // The recipient catches up: until everything stored has played, or a minute passes
    // without progress.
    std::size_t lastCount = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
      std::map<std::string, int> plays;
      std::map<std::string, fs::path> files;
      readPlayed(work / "played-1.txt", plays, files);
      // plays holds distinct IDs, so repeat plays do not end the wait early.
      if (plays.size() >= storedFrom(peer, alice).size()) break;
      if (plays.size() != lastCount) {
        lastCount = plays.size();
        lastProgress = std::chrono::steady_clock::now();
      }
      // Progress means a new distinct ID; a minute without one ends the wait.
      if (std::chrono::steady_clock::now() - lastProgress > 60s) break;
      std::this_thread::sleep_for(500ms);
    }
    // Sends SIGTERM, then allows up to 60 s before the receiver is killed.
    receiver.stop(60s);
  }

  std::map<std::string, int> plays;
  std::map<std::string, fs::path> files;
  readPlayed(work / "played-1.txt", plays, files);
  const auto stored = storedFrom(peer, alice);
  // Later runs play what the first left (a message whose download failed is asked for again
  // at the next start), until all are played or three runs in a row play nothing more.
  for (int run = 2, idle = 0; plays.size() < stored.size() && idle < 3; ++run) {
    const std::size_t before = plays.size();
    // Asks for exactly the number still unplayed, with a minute to wait.
    const int left = static_cast<int>(stored.size() - plays.size());
    const auto out = work / fmt::format("played-{}.txt", run);
    ChildProcess later(cli("bob", {"receive", "--out", (work / "played").string(), "--count",
                                   std::to_string(left), "--timeout", "60"}),
                       out, work / fmt::format("bob-receive-{}.log", run));
    // The exit status is not used: what counts is what the run wrote to out.
    later.wait(120s);
    readPlayed(out, plays, files);
    idle = plays.size() > before ? 0 : idle + 1;
  }

  // A message counts as downloaded when any GetAudio request naming it in messageID was answered
  // 200.
  std::set<std::string> downloaded;
  for (const auto& entry : peer.requests().forPath("ptt/GetAudio"))
    if (entry.status == 200)
      for (const auto& [name, value] : entry.query)
        if (name == "messageID") downloaded.insert(value);
  std::map<std::string, bool> heldWhole;
  for (const auto& m : storedFrom(peer, alice)) {
    // Every message stored for alice, faulted or not, is checked against the 40 frames spoken.
    StoredOutcome outcome{.id = m.id,
                          .frames = framesOf(m.audio),
                          .spokenFrames = kToneFrames,
                          .delivered = downloaded.count(m.id) > 0,
                          .marked = m.played};
    if (auto played = plays.find(m.id); played != plays.end()) {
      outcome.plays = played->second;
      // playedSamples stays -1 for a message never played.
      outcome.playedSamples = samplesOf(files[m.id]);
    }
    tally.countStored(outcome);
    // Kept so that each send can be judged by its first stored copy.
    heldWhole[m.id] = outcome.heldWhole();
  }
  // The && keeps ids.front() from being read for a send that stored nothing.
  for (const Send& s : sends)
    tally.count({.stored = s.stored,
                 .toldSent = s.toldSent,
                 .storedWhole = s.stored > 0 && heldWhole[s.ids.front()],
                 .resentByRule = s.resentByRule});

  peer.stop();
  std::ostringstream report;
  tally.print(report);
  std::cout << report.str();
  // The summary is also written into the work folder, which is deleted when the run passes without
  // --keep.
  std::ofstream(work / "summary.txt") << report.str();
  if (tally.passed() && !options.keep) {
    fs::remove_all(work);
  } else {
    std::cout << "faults: logs kept in " << work.string() << "\n";
  }
  // 0 for a pass and 1 for a failure; main returns 2 for a usage mistake or an error thrown by the
  // run.
  return tally.passed() ? 0 : 1;
}

}  // namespace
}  // namespace qn::faults

int main(int argc, char** argv) {
  qn::faults::Options options;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Asked for help: the usage, whatever else the line holds.
  if (std::find(args.begin(), args.end(), "--help") != args.end() ||
      std::find(args.begin(), args.end(), "-h") != args.end()) {
    std::cout << qn::faults::kUsage;
    return 0;
  }
  // Exits with status 2 at once.
  const auto mistake = [](const std::string& what) {
    std::cerr << "ombrel-faults: " << what << " (ombrel-faults --help shows the usage)\n";
    std::exit(2);
  };
  // A whole number from `low` up, or a mistake naming the option.
  const auto number = [&](const std::string& option, const std::string& text, unsigned low) {
    unsigned n = 0;
    // from_chars into an unsigned refuses a sign and trailing text such as "5x", and "--sends 0"
    // falls below the low of 1.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < low)
      mistake(option + " takes a whole number from " + std::to_string(low) + " up, not \"" + text +
              "\"");
    return n;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Takes the argument after the option and moves i past it.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) mistake(args[i] + " needs a value");
      return args[++i];
    };
    if (args[i] == "--cli") {
      options.cli = value();
    } else if (args[i] == "--sends") {
      options.sends = static_cast<int>(number("--sends", value(), 1));
    } else if (args[i] == "--seed") {
      options.seed = number("--seed", value(), 0);
    } else if (args[i] == "--keep") {
      options.keep = true;
    } else {
      mistake("unknown argument " + args[i]);
    }
  }
  // Checked after all options are read, so the place of --cli on the line does not matter.
  if (options.cli.empty()) mistake("--cli PATH is needed");
  try {
    return qn::faults::run(options);
  } catch (const std::exception& e) {
    std::cerr << "ombrel-faults: " << e.what() << "\n";
    return 2;
  }
}
