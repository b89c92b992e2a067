// The programs and scripts as a newcomer meets them: --help answers with the usage and 0
// (ombrel without a display), a bad argument is one clear line and a non-zero status, a
// second ombrel-peer on a taken port leaves the running one's CA alone, and a stopped demo
// leaves nothing running behind it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out, err;
};

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ombrel-command-line-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs `command` through the shell with no display, no profile and TMPDIR in our folder.
  Result run(const std::string& command) {
    const auto out = dir_ / "out.txt", err = dir_ / "err.txt";
    const std::string line = fmt::format(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u OMBREL_PROFILE "
        "TMPDIR='{}' {} >'{}' 2>'{}' </dev/null",
        dir_.string(), command, out.string(), err.string());
    const int raw = std::system(line.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(out), read(err)};
  }

  static std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static std::string script(const std::string& name) {
    return std::string(OMBREL_SOURCE_DIR) + "/" + name;
  }

  // What `program --help` says on standard error when its reader has gone before it writes.
  std::string helpIntoClosedPipe(const std::string& program) {
    const auto err = dir_ / "pipe-err.txt";
    int ends[2];
    if (::pipe(ends) != 0) return "no pipe";
    ::close(ends[0]);
    const pid_t child = fork();
    if (child == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
      std::freopen(err.c_str(), "w", stderr);
      ::unsetenv("DISPLAY");
      ::execl(program.c_str(), program.c_str(), "--help", nullptr);
      ::_exit(127);
    }
    ::close(ends[1]);
    ::waitpid(child, nullptr, 0);
    return read(err);
  }

  // The hand-written benchmarks of this build (none in a build without benchmarks).
  static std::vector<std::string> benches() {
    const std::string dir = OMBREL_BENCH_DIR;
    if (dir.empty()) return {};
    return {dir + "/send/bench_send_latency", dir + "/receive/bench_receive_notify_latency",
            dir + "/http/bench_http_upload_latency", dir + "/friends/bench_friend_import"};
  }

  fs::path dir_;
};

TEST_F(CommandLineTest, EveryProgramAndScriptAnswersHelp) {
  struct Row {
    std::string command;
    std::vector<std::string> mentions;
    std::vector<std::string> omits = {};
    std::string before = "";  // arguments before --help, which answers whatever they are
  };
  std::vector<Row> rows = {
      // Only the settings the headless client reads, the keychain's default its own.
      {OMBREL_CLI,
       {"setup --name NAME [--address ADDR]... [--timeout S]", "--verbose", "--profile DIR",
        "api_base", "ca_file", "default: file\n"},
       {"facebook", "twitter", "map_tile", "ad_server", "audio_backend", "web_base"},
       "--set api_base=notaurl --set bogus=1"},
      {OMBREL_PEER,
       {"--api-port N", "--push-ports A,B", "--state-dir DIR", "[--request-log FILE]"},
       {},
       "--bogus --api-port x"},
      {OMBREL_APP,
       {"--profile DIR", "--screenshot FILE", "audio_backend=null runs without a sound card",
        "facebook_app_id", "default: secret-service (file when none answers)\n"},
       {},
       "--set audio_backend=bogus"},
      {script("scripts/demo"), {"--built DIR", "--sentence TEXT"}, {}, "--bogus"},
      {script("scripts/two-windows"), {"--out DIR"}, {}, "--bogus"},
      {script("scripts/build"), {"release", "asan", "TARGET"}, {}, "bogus"},
      {script("scripts/test"), {"build-asan", "50 sends under injected faults"}, {}, "--bogus"},
      {script("scripts/readme-pictures"), {"--built DIR", "--display N"}, {}, "--display x"},
      {script("scripts/make-images"),
       {"committed; run this after changing a drawing", "--out"},
       {},
       "--bogus"},
      {script("scripts/setup"), {"deb-src", "OMBREL_CODEC_SRC"}, {}, "--bogus"},
      {script("scripts/make-tones"), {"DIR"}, {}, "--bogus"},
      {script("scripts/faults"), {"[--seed S]", "misbehaves"}, {}, "5x --seed"},
      {script("scripts/fuzz"), {"[MINUTES] [TARGET...]"}, {}, "0"},
      {script("scripts/run-whole"), {"--jobs N"}, {}, "--jobs abc"},
      {script("scripts/check-format"), {"--fix"}, {}, "--bogus"},
      {script("scripts/check-layers"), {"layer-exceptions"}, {}, "--bogus"},
      {script("bench/e2e/latency.py"), {"--built DIR", "--messages N"}, {}, "--messages x"},
      {script("bench/desktop/cleanup.py"), {"--built DIR", "--runs N"}, {}, "--runs x"},
      {script("bench/desktop/startup.py"), {"--runs"}, {}, "--runs x"},
      {script("bench/desktop/screens.py"), {"--only NAME", "favorites"}, {}, "--only bogus"},
      {script("bench/desktop/idle.py"),
       {"--server {jack,pulse}", "--presses N"},
       {},
       "--seconds x"},
      {script(".ci/run"), {"scripts/test"}, {}, "--bogus"},
      {script("scripts/make-emoji-tables"), {"EmojiSources.txt"}, {}, "--bogus"},
  };
  for (const auto& bench : benches()) rows.push_back({bench, {}, {}, "1.5"});
  if (!std::string(OMBREL_BENCH_DIR).empty())
    rows.push_back({std::string(OMBREL_BENCH_DIR) + "/store/bench_make_store",
                    {"usage: bench_make_store FILE"},
                    {},
                    "--bogus"});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const auto result = run("'" + r.command + "' " + r.before + " --help");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("usage: ")) << result.out;
    for (const auto& m : r.mentions) EXPECT_NE(result.out.find(m), std::string::npos) << m;
    for (const auto& o : r.omits) EXPECT_EQ(result.out.find(o), std::string::npos) << o;
    // Read only in part (`| head -1`): the rest ends quietly, never in a traceback.
    EXPECT_EQ(helpIntoClosedPipe(r.command), "");
  }
}

TEST_F(CommandLineTest, ABadArgumentIsOneClearLine) {
  struct Row {
    std::string command;
    int status;
    std::string says;
  };
  std::vector<Row> rows = {

      {fmt::format("'{}' --api-port 0 --push-ports 0,0 --state-dir /proc/ombrel/state",
                   OMBREL_PEER),
       1,
       "ombrel-peer: cannot create or write the state folder /proc/ombrel/state (--state-dir)\n"},
      {script("scripts/demo") + " --sentence", 2,
       "demo: --sentence needs a value (scripts/demo --help shows the usage)\n"},
      {script("scripts/faults") + " 3 --built /nonexistent", 1,
       "faults: /nonexistent/tools/faults/ombrel-faults is missing (scripts/build release, or "
       "--built DIR)\n"},
      // Said before the fuzz tree's long build.
      {script("scripts/fuzz") + " 1 mesage_list", 2, "fuzz: no target mesage_list (targets: "},
      {script("scripts/make-tones") + " /nonexistent", 1,
       "make-tones: /nonexistent is not a folder that can be written\n"},
      {script("scripts/two-windows") + " --bogus", 2,
       "two-windows: unknown argument --bogus (scripts/two-windows --help shows the usage)\n"},
      {fmt::format("'{}' --set api_bsae=https://x/ status", OMBREL_CLI), 2,
       "ombrel-cli: --set: \"api_bsae\" is not a setting (ombrel-cli --help lists them)\n"},
      {fmt::format("'{}' --set map_tile_url=x status", OMBREL_CLI), 2,
       "ombrel-cli: --set: map_tile_url is read only by ombrel (ombrel-cli --help lists the "
       "settings it reads)\n"},
      {fmt::format("'{}' --set push_ports=8995 status", OMBREL_CLI), 2,
       "ombrel-cli: --set: push_ports \"8995\" is not two ports such as 995,80\n"},
      {fmt::format("'{}' --profile '{}'", OMBREL_APP, (dir_ / "app").string()), 1,
       "ombrel: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set); "
       "ombrel-cli runs without one\n"},
      {fmt::format("OMBREL_API_BSAE=https://x/ '{}' status", OMBREL_CLI), 2,
       "ombrel-cli: OMBREL_API_BSAE: \"api_bsae\" is not a setting (ombrel-cli --help lists "
       "them)\n"},
      // Relative folders: made absolute, or (XDG's, which must be absolute) ignored; never a
      // crash. A service on a closed port, so that the command fails at once after making them.
      {fmt::format("sh -c \"cd '{}' && OMBREL_PROFILE=relative '{}' --set "
                   "api_base=https://127.0.0.1:1/QuarnelServer/ setup --name a\"",
                   dir_.string(), OMBREL_CLI),
       1, "ombrel-cli: cannot reach the service at https://127.0.0.1:1/QuarnelServer/"},
      {fmt::format("sh -c \"cd '{}' && HOME='{}' XDG_DATA_HOME=data XDG_CONFIG_HOME=config "
                   "'{}' --set api_base=https://127.0.0.1:1/QuarnelServer/ setup --name a\"",
                   dir_.string(), (dir_ / "home").string(), OMBREL_CLI),
       1, "ombrel-cli: cannot reach the service at https://127.0.0.1:1/QuarnelServer/"},
      {fmt::format("'{}' --bind 8.8.8.8 --api-port 0 --push-ports 0,0", OMBREL_PEER), 2,
       "ombrel-peer: --bind 8.8.8.8: not an address of this machine: Cannot assign requested "
       "address (ombrel-peer --help shows the usage)\n"},
  };
  // Settings that a program would only trip over later, or not at all: said at start.
  const auto conf = dir_ / "conf" / "config" / "ombrel.conf";
  fs::create_directories(conf.parent_path());
  std::ofstream(conf) << "# a service elsewhere\napi_base = https://ombrel.example.org/\n"
                      << "push_ports = 995\n";
  const std::pair<std::string, std::string> badSettings[] = {
      {fmt::format("'{}' --set analytics_sample_rate=500 status", OMBREL_CLI),
       "ombrel-cli: --set: analytics_sample_rate \"500\" is not a whole number from 0 to 100\n"},
      {fmt::format("'{}' --set audio_backend=bogus", OMBREL_APP),
       "ombrel: --set: audio_backend \"bogus\" is not one of portaudio, null, virtual\n"},
      {fmt::format("OMBREL_RESOURCE_DIR=/nonexistent '{}' status", OMBREL_CLI),
       "ombrel-cli: resource_dir \"/nonexistent\" is not a folder (it holds the tones, tables "
       "and images)\n"},
      {fmt::format("OMBREL_API_BASE=notaurl '{}' status", OMBREL_CLI),
       "ombrel-cli: OMBREL_API_BASE: api_base \"notaurl\" is not an http or https URL\n"},
      {fmt::format("OMBREL_Api_Base=https://x/ '{}' status", OMBREL_CLI),
       "ombrel-cli: OMBREL_Api_Base: not a setting; the one for api_base is OMBREL_API_BASE\n"},
      {fmt::format("'{}' --profile '{}' status", OMBREL_CLI, (dir_ / "conf").string()),
       fmt::format("ombrel-cli: {} line 3: push_ports \"995\" is not two ports such as 995,80\n",
                   conf.string())},
  };
  // An ombrel.conf that cannot be read is not taken for an empty one; a named pipe nobody
  // writes to is refused at once, not waited on.
  fs::create_directories(dir_ / "folder-conf" / "config" / "ombrel.conf");
  const auto folderConf = dir_ / "folder-conf" / "config" / "ombrel.conf";
  fs::create_directories(dir_ / "fifo-conf" / "config");
  const auto fifoConf = dir_ / "fifo-conf" / "config" / "ombrel.conf";
  EXPECT_EQ(::mkfifo(fifoConf.c_str(), 0600), 0);
  const std::pair<std::string, std::string> unreadable[] = {
      {fmt::format("'{}' --profile '{}' status", OMBREL_CLI, (dir_ / "folder-conf").string()),
       fmt::format("ombrel-cli: {}: a folder, not a file\n", folderConf.string())},
      {fmt::format("'{}' --profile '{}'", OMBREL_APP, (dir_ / "folder-conf").string()),
       fmt::format("ombrel: {}: a folder, not a file\n", folderConf.string())},
      {fmt::format("'{}' --profile '{}' status", OMBREL_CLI, (dir_ / "fifo-conf").string()),
       fmt::format("ombrel-cli: {}: a named pipe, not a file\n", fifoConf.string())},
      {fmt::format("'{}' --profile '{}'", OMBREL_APP, (dir_ / "fifo-conf").string()),
       fmt::format("ombrel: {}: a named pipe, not a file\n", fifoConf.string())},
  };
  for (const auto& [command, says] : badSettings) rows.push_back({command, 2, says});
  for (const auto& [command, says] : unreadable) rows.push_back({command, 2, says});
  // The desktop app's own mistakes stop it before anything starts or the profile is touched
  // (its folder is checked below).
  const std::string untouched = (dir_ / "untouched").string();
  const auto aFile = dir_ / "a-file";
  std::ofstream(aFile) << "not a folder";
  const std::pair<std::string, std::string> appMistakes[] = {
      {"--bogus", "unknown option --bogus"},
      {"--screenshot", "--screenshot needs a FILE"},
      {"--screenshot a.png --screenshot b.png", "--screenshot is given more than once"},
      {"not-a-link", "\"not-a-link\" is neither an option nor a link to open"},
      {"--profile '" + untouched + "2'", "--profile is given more than once"},
      {"--profile", "--profile needs a value"},
      {"--set", "--set needs a value"},
      {"--screenshot /nonexistent/x.png",
       "--screenshot /nonexistent/x.png: the folder /nonexistent is not one that can be written"},
  };
  for (const auto& [args, mistake] : appMistakes)
    rows.push_back({fmt::format("'{}' --profile '{}' {}", OMBREL_APP, untouched, args), 2,
                    fmt::format("ombrel: {} (ombrel --help shows the usage)\n", mistake)});
  for (const char* program : {"ombrel", "ombrel-cli"})
    rows.push_back(
        {fmt::format("'{}' --profile '{}' status",
                     program == std::string("ombrel") ? OMBREL_APP : OMBREL_CLI, aFile.string()),
         2,
         fmt::format("{}: the profile {} is a file, not a folder ({} --help shows the "
                     "usage)\n",
                     program, aFile.string(), program)});
  // An empty profile folder, however it is written.
  for (const auto& [program, empty] :
       {std::pair{"ombrel-cli", "'" OMBREL_CLI "' --profile '' status"},
        std::pair{"ombrel-cli", "'" OMBREL_CLI "' --profile= status"},
        std::pair{"ombrel", "'" OMBREL_APP "' --profile ''"}})
    rows.push_back({empty, 2,
                    fmt::format("{0}: --profile needs a folder, not an empty text ({0} --help "
                                "shows the usage)\n",
                                program)});
  // A profile that cannot hold a run: said at once, as the folder or the lock file it is.
  const auto locked = dir_ / "locked";
  fs::create_directories(locked / "data" / "profile.lock");
  fs::create_directories(locked / "config");
  const auto lockProblem = fmt::format("cannot open the profile's lock file {}: Is a directory\n",
                                       (locked / "data" / "profile.lock").string());
  rows.push_back(
      {fmt::format("QT_QPA_PLATFORM=offscreen '{}' --profile /proc/ombrel-profile", OMBREL_APP), 1,
       "ombrel: cannot create or write the folder /proc/ombrel-profile/data\n"});
  // With a session's runtime folder, where Qt says nothing about a missing one.
  fs::create_directories(dir_ / "runtime");
  fs::permissions(dir_ / "runtime", fs::perms::owner_all);
  rows.push_back({fmt::format("XDG_RUNTIME_DIR='{}' QT_QPA_PLATFORM=offscreen '{}' --profile '{}' "
                              "--set audio_backend=null",
                              (dir_ / "runtime").string(), OMBREL_APP, locked.string()),
                  1, "ombrel: " + lockProblem});
  rows.push_back({fmt::format("'{}' --profile '{}' status", OMBREL_CLI, locked.string()), 1,
                  "ombrel-cli: " + lockProblem});
  // A keyring asked for by name and not there: refused before the profile is made.
  const auto noKeyring = dir_ / "no-keyring-asked";
  const std::string refused =
      "keychain=secret-service: no keyring (Secret Service) answers on the session bus; "
      "keychain=file keeps this profile's secrets in a file only you can read\n";
  rows.push_back({fmt::format("env -u DBUS_SESSION_BUS_ADDRESS '{}' --profile '{}' --set "
                              "keychain=secret-service setup --name a",
                              OMBREL_CLI, noKeyring.string()),
                  1, "ombrel-cli: " + refused});
  rows.push_back({fmt::format("env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen '{}' "
                              "--profile '{}' --set keychain=secret-service",
                              OMBREL_APP, noKeyring.string()),
                  1, "ombrel: " + refused});
  // The last resort: a failure nobody expected (here a relative profile while the working
  // folder is gone) is one line and status 1, not an abort.
  for (const auto& [program, command] :
       {std::pair{"ombrel-cli", "'" OMBREL_CLI "' --profile p status"},
        std::pair{"ombrel", "'" OMBREL_APP "' --profile p"}}) {
    const auto gone = dir_ / (std::string("gone-") + program);
    fs::create_directories(gone);
    rows.push_back(
        {fmt::format("sh -c \"cd '{0}' && rmdir '{0}' && exec {1}\"", gone.string(), command), 1,
         fmt::format("{}: filesystem error: cannot make absolute path", program)});
  }
  // Each mistake on ombrel-peer's command line: named in one line, with where the usage is.
  const std::pair<std::string, std::string> peerMistakes[] = {
      {"--api-port abc", "--api-port takes a port number from 0 to 65535, not \"abc\""},
      {"--push-ports 1", "--push-ports takes two ports: A,B"},
      {"--bind nonsense", "--bind takes an IPv4 address such as 127.0.0.1, not \"nonsense\""},
      {"--verbose", "unknown option --verbose"},
      {"--state-dir", "--state-dir needs a value"},
      {"--state-dir ''", "--state-dir needs a folder, not an empty text"},
      {"--request-log ''", "--request-log needs a file, not an empty text"},
  };
  for (const auto& [args, mistake] : peerMistakes)
    rows.push_back(
        {fmt::format("'{}' {}", OMBREL_PEER, args), 2,
         fmt::format("ombrel-peer: {} (ombrel-peer --help shows the usage)\n", mistake)});
  // Each mistake on ombrel-cli's command line: named in one line, with where the usage is.
  const std::string cli = fmt::format("'{}' --profile '{}'", OMBREL_CLI, (dir_ / "cli").string());
  const std::pair<std::string, std::string> cliMistakes[] = {
      {"", "no command: setup, send, receive or status"},
      {"frobnicate", "unknown command frobnicate"},
      {"setup", "setup needs --name NAME"},
      {"setup --name ''", "--name needs a name, not an empty text"},
      {"setup --name", "--name needs a value"},
      {"setup --name a --address bogus",
       "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not \"bogus\""},
      {"setup --name a --address email:nobody",
       "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not "
       "\"email:nobody\""},
      {"setup --name a --address tel:123",
       "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not \"tel:123\""},
      {"send a.wav", "send needs --to RECIPIENT"},
      {"send --to bob", "send needs a FILE.wav to speak"},
      {"send --to bob a.wav b.wav", "send does not take \"b.wav\""},
      {"receive", "receive needs --out DIR"},
      {"receive --out d --count 0",
       "--count takes a whole number of messages from 1 up, not \"0\""},
      {"setup --name a --timeout abc",
       "--timeout takes a whole number of seconds from 1 up, not \"abc\""},
      {"status --to x", "status does not take --to"},
      {"--out d setup --name a", "setup does not take --out"},
      {"status --frob", "unknown option --frob"},
      {"--profile '" + (dir_ / "other").string() + "' status", "--profile is given more than once"},
      {"send --to email:bob a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"email:bob\""},
      {"send --to 'not an address' a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"not an address\""},
      {"send --to -5 a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"-5\""},
      {"send --to tel:123 a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"tel:123\""},
      // An address's scheme in capitals is the address, refused as setup refuses it.
      {"send --to EMAIL:bob a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"EMAIL:bob\""},
      {"setup --name a --address 'Tel: 123 '",
       "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not \"Tel: 123 \""},
      // A control character inside is refused here, before anything is sent, and written out
      // so that the refusal stays one line.
      {"send --to 'email:bob\n@example.org' a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not "
       "\"email:bob\\n@example.org\""},
      {"send --to 'bob\n@x' a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not \"bob\\n@x\""},
      {"send --to 'email:bob@exam\x01ple.org' a.wav",
       "--to takes a user ID or an address such as email:USER@DOMAIN, not "
       "\"email:bob@exam\\x01ple.org\""},
      {"setup --name a --address 'email:bob\t@example.org'",
       "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not "
       "\"email:bob\\t@example.org\""},
  };
  for (const auto& [args, mistake] : cliMistakes)
    rows.push_back({cli + " " + args, 2,
                    fmt::format("ombrel-cli: {} (ombrel-cli --help shows the usage)\n", mistake)});
  for (const auto& bench : benches())
    rows.push_back({"'" + bench + "' 1.5", 2,
                    fmt::format("{0}: cannot use \"1.5\" ({0} --help shows the usage)\n",
                                fs::path(bench).filename().string())});
  // Mistakes on the scripts' command lines: one line, said before anything is built or run.
  const std::pair<std::string, std::string> scriptMistakes[] = {
      {"scripts/faults --built", "faults: --built needs a value"},
      {"scripts/faults --seed", "faults: --seed needs a value"},
      {"scripts/faults 5x", "faults: N takes a whole number of sends from 1 up, not \"5x\""},
      {"scripts/fuzz 3abc", "fuzz: MINUTES takes a whole number from 1 up, not \"3abc\""},
      {"scripts/fuzz 0", "fuzz: MINUTES takes a whole number from 1 up, not \"0\""},
      {"scripts/readme-pictures --out", "readme-pictures: --out needs a value"},
      {"scripts/run-whole --jobs", "run-whole: --jobs needs a value"},
      {"scripts/run-whole --jobs abc",
       "run-whole: --jobs takes a whole number from 1 up, not \"abc\""},
      {"scripts/check-format --fix more", "check-format: unknown argument more"},
      {"scripts/build bogus", "build: unknown tree \"bogus\""},
      {"bench/e2e/latency.py --messages 0",
       "bench/e2e/latency.py: argument --messages: needs a whole number of 1 or more, not '0'"},
      {".ci/run --bogus", "ci: unknown argument --bogus"},
      {"bench/desktop/startup.py --settle -1",
       "bench/desktop/startup.py: --settle takes seconds from 0 up, not -1"},
      {"bench/desktop/startup.py --display bogus",
       "bench/desktop/startup.py: --display takes an X display such as :132, not 'bogus'"},
  };
  for (const auto& [command, mistake] : scriptMistakes) {
    const auto program = command.substr(0, command.find(' '));
    rows.push_back(
        {script(command), 2, fmt::format("{} ({} --help shows the usage)\n", mistake, program)});
  }
  if (!std::string(OMBREL_BENCH_DIR).empty()) {
    // Google Benchmark's own flags are taken; nothing else, and nothing is run or written.
    for (const char* bench : {"store/bench_make_store", "store/bench_store", "codec/bench_codec"})
      rows.push_back(
          {fmt::format("sh -c \"cd '{}' && '{}/{}' --bogus\"", dir_.string(), OMBREL_BENCH_DIR,
                       bench),
           2,
           fmt::format("{0}: unknown {1} --bogus ({0} --help shows the usage)\n",
                       fs::path(bench).filename().string(),
                       bench == std::string("store/bench_make_store") ? "option" : "argument")});
  }
  if (!std::string(OMBREL_BENCH_DIR).empty())
    rows.push_back({fmt::format("'{}/store/bench_make_store' ''", OMBREL_BENCH_DIR), 2,
                    "bench_make_store: FILE needs a file name, not an empty text "
                    "(bench_make_store --help shows the usage)\n"});
  if (!std::string(OMBREL_BENCH_DIR).empty())
    rows.push_back(
        {fmt::format("'{}/store/bench_make_store' /nonexistent/x.sqlite", OMBREL_BENCH_DIR), 1,
         "bench_make_store: cannot write /nonexistent/x.sqlite: the folder /nonexistent "
         "does not exist\n"});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const auto result = run(r.command);
    EXPECT_EQ(result.status, r.status);
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // A relative XDG_RUNTIME_DIR is ignored, as the XDG rules ask: no folder of that name.
  const auto relativeRuntime =
      run(fmt::format("sh -c \"cd '{}' && XDG_RUNTIME_DIR=rel QT_QPA_PLATFORM=offscreen '{}' "
                      "--profile '{}'\"",
                      dir_.string(), OMBREL_APP, locked.string()));
  EXPECT_EQ(relativeRuntime.status, 1) << relativeRuntime.err;
  EXPECT_NE(relativeRuntime.err.find(lockProblem), std::string::npos) << relativeRuntime.err;
  EXPECT_FALSE(fs::exists(dir_ / "rel")) << "a relative XDG_RUNTIME_DIR made a folder";
  EXPECT_FALSE(fs::exists(untouched)) << "a refused start made the profile";
  EXPECT_FALSE(fs::exists(noKeyring)) << "a refused keyring made the profile";
  EXPECT_FALSE(fs::exists(dir_ / "--bogus")) << "bench_make_store wrote a store named --bogus";
  EXPECT_TRUE(fs::is_directory(dir_ / "relative" / "data")) << "OMBREL_PROFILE=relative";
  EXPECT_TRUE(fs::is_directory(dir_ / "home" / ".local" / "share" / "ombrel"))
      << "a relative XDG_DATA_HOME is ignored";
  EXPECT_FALSE(fs::exists(dir_ / "data")) << "a relative XDG_DATA_HOME is ignored";
}

// The format and layer checks see what a contributor has in the checkout, added or not, and
// what the layers forbid: each case is a checkout of its own with the two scripts.
TEST_F(CommandLineTest, TheChecksSeeNewFilesAndQtBelowItsLayer) {
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    const char* check;
    int status;
    std::string says;
  };
  const Row rows[] = {
      {"a badly formatted file not added yet",
       {{"src/Classes/New.cpp", "int  f( ) ;\n"}},
       "check-format",
       1,
       "  src/Classes/New.cpp\n"},
      {"a well formatted file not added yet",
       {{"src/Classes/New.cpp", "int f();\n"}},
       "check-format",
       0,
       ""},
      {"Qt below src/qt",
       {{"src/Classes/Uses.h", "#include <QString>\n"}},
       "check-layers",
       1,
       "check-layers: src/Classes/Uses.h:1: includes QString: Qt stays in src/qt, src/app and "
       "the platform's image decoder\n"},
      {"Qt by its module's path, in the platform",
       {{"src/platform/Uses.cpp", "#include <QtCore/QString>\n"}},
       "check-layers",
       1,
       "src/platform/Uses.cpp:1: includes QtCore/QString: Qt stays in"},
      {"a relative include of a layer above, and one of the same layer",
       {{"src/Classes/Up.cpp", "#include \"../Controllers/Screen.h\"\n"},
        {"src/Classes/Beside.cpp", "#include \"./Contact.h\"\n#include \"../Classes/Queue.h\"\n"}},
       "check-layers",
       1,
       "check-layers: src/Classes/Up.cpp:1: Classes includes Controllers/Screen.h, a layer above "
       "it\n"},
      {"a quoted include that climbs out of its folder mid-way",
       {{"src/Classes/Mid.cpp", "#include \"Classes/../Controllers/Screen.h\"\n"}},
       "check-layers",
       1,
       "check-layers: src/Classes/Mid.cpp:1: Classes includes Controllers/Screen.h, a layer "
       "above it\n"},
      {"a bracketed include that climbs out of its folder mid-way",
       {{"src/Classes/Mid.h", "#include <Classes/./../qt/View.h>\n"}},
       "check-layers",
       1,
       "check-layers: src/Classes/Mid.h:1: Classes includes qt/View.h, a layer above it\n"},
      {"Qt where it belongs, and our own QN headers",
       {{"src/qt/View.cpp", "#include <QWidget>\n"},
        {"src/Classes/QNThing.cpp", "#include \"QNThing.h\"\n"}},
       "check-layers",
       0,
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto checkout = dir_ / "checkout";
    fs::remove_all(checkout);
    fs::create_directories(checkout / "scripts");
    for (const char* file : {"scripts/check-format", "scripts/check-layers", ".clang-format"})
      fs::copy_file(script(file), checkout / file);
    std::ofstream(checkout / "scripts/layer-exceptions");
    for (const auto& [path, text] : r.files) {
      fs::create_directories((checkout / path).parent_path());
      std::ofstream(checkout / path) << text;
    }
    // Only the scripts are added: the sources are new to git.
    ASSERT_EQ(run(fmt::format("git -C '{0}' init -q && git -C '{0}' add scripts .clang-format",
                              checkout.string()))
                  .status,
              0);
    const auto result = run(fmt::format("'{}/scripts/{}'", checkout.string(), r.check));
    EXPECT_EQ(result.status, r.status) << result.err;
    EXPECT_NE(result.err.find(r.says), std::string::npos) << result.err;
  }
}

// Without a sound card ALSA and JACK would print each device they probe; the app says it
// once. (With a card nothing is printed at all.)
TEST_F(CommandLineTest, TheDesktopAppSaysOnceThatThereIsNoSoundCard) {
  const auto err = dir_ / "app-err.txt";
  const std::string profile = (dir_ / "app").string();
  const pid_t app = fork();
  if (app == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    // No map tiles: a test never reaches the public tile server.
    ::execl(OMBREL_APP, OMBREL_APP, "--profile", profile.c_str(), "--set",
            "map_tile_url=", nullptr);
    ::_exit(127);
  }
  // Its sound is set up before the application starts (said in its log).
  const auto log = dir_ / "app" / "data" / "ombrel.log";
  bool started = false;
  for (int i = 0; i < 600 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    started = read(log).find(" starting\n") != std::string::npos;
  }
  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  const std::string said = read(err);
  EXPECT_TRUE(started) << said;
  EXPECT_EQ(said.find("ALSA lib"), std::string::npos) << said;
  EXPECT_EQ(said.find("jack server"), std::string::npos) << said;
  const auto notices = [&] {
    std::size_t n = 0;
    for (auto at = said.find("ombrel: audio:"); at != std::string::npos;
         at = said.find("ombrel: audio:", at + 1))
      ++n;
    return n;
  }();
  EXPECT_LE(notices, 1u) << said;
}

// A first start where no keyring answers: the default falls back to the file and says so,
// once; the next start of the same profile keeps the file without a word.
TEST_F(CommandLineTest, TheDesktopAppSaysOnceThatANewProfileKeepsItsSecretsInAFile) {
  const std::string profile = (dir_ / "no-keyring").string();
  const auto startAndStop = [&](const std::string& name) {
    const auto err = dir_ / (name + "-err.txt");
    const pid_t app = fork();
    if (app == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
      std::freopen("/dev/null", "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      ::execl(OMBREL_APP, OMBREL_APP, "--profile", profile.c_str(), "--set",
              "map_tile_url=", "--set", "audio_backend=null", nullptr);
      ::_exit(127);
    }
    // Started once its log holds one more start than before.
    const auto log = fs::path(profile) / "data" / "ombrel.log";
    const auto startsBefore = [&] {
      const std::string text = read(log);
      std::size_t n = 0;
      for (auto at = text.find(" starting\n"); at != std::string::npos;
           at = text.find(" starting\n", at + 1))
        ++n;
      return n;
    };
    const std::size_t before = name == "first" ? 0 : 1;
    bool started = false;
    for (int i = 0; i < 600 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      started = startsBefore() > before;
    }
    ::kill(app, SIGTERM);
    ::waitpid(app, nullptr, 0);
    EXPECT_TRUE(started) << read(err);
    return read(err);
  };
  const std::string notice =
      "ombrel: no keyring (Secret Service) answers on the session bus: this new profile keeps "
      "its secrets in a file only you can read (keychain=file)\n";
  const std::string first = startAndStop("first");
  EXPECT_NE(first.find(notice), std::string::npos) << first;
  EXPECT_EQ(first.find(notice), first.rfind(notice)) << first;
  EXPECT_EQ(read(fs::path(profile) / "config" / "keychain-store"), "file\n");
  const std::string again = startAndStop("again");
  EXPECT_EQ(again.find("keyring"), std::string::npos) << again;
}

// What a benchmark prints is its own: what it measures first, a multiple without a rate's
// unit, and none of the product's log lines.
TEST_F(CommandLineTest, BenchmarksPrintOnlyTheirOwnFigures) {
  const std::string dir = OMBREL_BENCH_DIR;
  if (dir.empty()) GTEST_SKIP() << "a build without benchmarks";
  const auto codec =
      run(fmt::format("'{}/codec/bench_codec' --benchmark_filter=BM_Decode "
                      "--benchmark_min_time=0.01",
                      dir));
  EXPECT_EQ(codec.status, 0) << codec.err;
  EXPECT_NE(codec.err.find("measures: our capture path"), std::string::npos) << codec.err;
  EXPECT_TRUE(std::regex_search(codec.out, std::regex(R"(x_realtime=[0-9.]+k?\n)"))) << codec.out;
  for (const auto& bench :
       {dir + "/receive/bench_receive_notify_latency", dir + "/http/bench_http_upload_latency"}) {
    SCOPED_TRACE(bench);
    const auto latency = run("'" + bench + "'");
    EXPECT_EQ(latency.status, 0) << latency.err;
    EXPECT_TRUE(latency.err.empty()) << latency.err;
    EXPECT_EQ(std::count(latency.out.begin(), latency.out.end(), '\n'), 1) << latency.out;
  }
}

TEST_F(CommandLineTest, OnlySetupMakesAProfile) {
  const auto typo = dir_ / "alcie";
  const auto result = run(fmt::format("'{}' --profile '{}' status", OMBREL_CLI, typo.string()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, fmt::format("ombrel-cli: the profile {} does not exist (setup makes one)\n",
                                    typo.string()));
  EXPECT_FALSE(fs::exists(typo));
}

// Started without HOME or the XDG folders (by a service, a cron job, `env -i`), each program
// puts its folders in the account's home from the password database, and when the account has
// none there it refuses in one line and writes nothing: never a folder every user shares, such
// as /tmp. Run as other accounts, which needs root.
TEST_F(CommandLineTest, WithoutHomeNothingIsWrittenInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another account needs root";
  uid_t homeless = 4242420;  // an account the password database does not know
  while (::getpwuid(homeless)) ++homeless;
  const auto as = [](uid_t account, const std::string& command) {
    return fmt::format(
        "setpriv --reuid={0} --regid={0} --clear-groups env -u HOME -u XDG_DATA_HOME -u "
        "XDG_CONFIG_HOME {1}",
        account, command);
  };
  const std::string noHome =
      "HOME is not set and the password database names no home folder for this account";
  const std::string peer = fmt::format("'{}' --api-port 0 --push-ports 0,0", OMBREL_PEER);
  struct Row {
    std::string command;
    int status;
    std::string says;
  };
  std::vector<Row> rows = {
      {as(homeless, fmt::format("'{}' setup --name a", OMBREL_CLI)), 2,
       "ombrel-cli: " + noHome +
           ": set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME, or give --profile DIR\n"},
      {as(homeless, fmt::format("'{}' status", OMBREL_CLI)), 2,
       "ombrel-cli: " + noHome +
           ": set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME, or give --profile DIR\n"},
      {as(homeless, fmt::format("'{}'", OMBREL_APP)), 2,
       "ombrel: " + noHome +
           ": set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME, or give --profile DIR\n"},
      {as(homeless, peer), 2,
       "ombrel-peer: " + noHome +
           ": set HOME or XDG_DATA_HOME, or give --state-dir DIR (ombrel-peer --help shows the "
           "usage)\n"},
      // A profile of its own needs no home.
      {as(homeless, fmt::format("'{}' --profile '{}' status", OMBREL_CLI, (dir_ / "p").string())),
       1,
       fmt::format("ombrel-cli: the profile {} does not exist (setup makes one)\n",
                   (dir_ / "p").string())},
  };
  // An account the password database gives a home, one that is not there (Debian's nobody).
  if (const passwd* nobody = ::getpwnam("nobody");
      nobody && nobody->pw_dir && nobody->pw_dir[0] == '/' && !fs::exists(nobody->pw_dir)) {
    const fs::path home = nobody->pw_dir;
    rows.push_back({as(nobody->pw_uid, fmt::format("'{}' status", OMBREL_CLI)), 1,
                    fmt::format("ombrel-cli: the profile {} does not exist (setup makes one)\n",
                                (home / ".local/share/ombrel").string())});
    rows.push_back({as(nobody->pw_uid, peer), 1,
                    fmt::format("ombrel-peer: cannot create or write the state folder {} "
                                "(--state-dir)\n",
                                (home / ".local/share/ombrel-peer").string())});
  }
  const fs::path sharedFolders[] = {"/tmp/.config/ombrel", "/tmp/.local/share/ombrel",
                                    "/tmp/.local/share/ombrel-peer"};
  std::vector<bool> before;
  for (const auto& folder : sharedFolders) before.push_back(fs::exists(folder));
  for (const auto& r : rows) {
    SCOPED_TRACE(r.command);
    const auto result = run(r.command);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err, r.says);
  }
  for (std::size_t i = 0; i < std::size(sharedFolders); ++i)
    if (!before[i]) EXPECT_FALSE(fs::exists(sharedFolders[i])) << sharedFolders[i];
}

// A command on a profile in use says at once that it waits, and goes on once it is free.
TEST_F(CommandLineTest, ABusyProfileIsSaidAtOnce) {
  const auto profile = dir_ / "busy";
  fs::create_directories(profile / "data");
  const int lock =
      ::open((profile / "data" / "profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const auto err = dir_ / "busy-err.txt";
  const pid_t status = fork();
  if (status == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen(err.c_str(), "w", stderr);
    ::execl(OMBREL_CLI, OMBREL_CLI, "--profile", profile.c_str(), "status", nullptr);
    ::_exit(127);
  }
  const std::string waiting = fmt::format(
      "ombrel-cli: the profile {} is in use by another Ombrel process; waiting up to 30 s for it "
      "to end\n",
      profile.string());
  bool said = false;
  for (int i = 0; i < 400 && !said; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    said = read(err) == waiting;
  }
  EXPECT_TRUE(said) << read(err);
  ::close(lock);  // free: the command goes on
  int raw = 0;
  ::waitpid(status, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read(err);
}

TEST_F(CommandLineTest, APeerOnATakenPortSaysWhichAndLeavesTheCaAlone) {
  // A port that is taken: bound and listening here.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  const auto state = dir_ / "peer";
  fs::create_directories(state);
  std::ofstream(state / "ca.pem") << "the running peer's CA";
  const auto result = run(fmt::format("'{}' --api-port {} --push-ports 0,0 --state-dir '{}'",
                                      OMBREL_PEER, port, state.string()));
  // A state folder named relative to the working folder, not there yet: the run that does
  // not start leaves nothing of it.
  const auto relative =
      run(fmt::format("sh -c \"cd '{}' && '{}' --api-port {} --push-ports 0,0 "
                      "--state-dir new/state\"",
                      dir_.string(), OMBREL_PEER, port));
  ::close(fd);
  const auto taken = fmt::format(
      "ombrel-peer: could not listen on 127.0.0.1:{}: Address already in use (--api-port N "
      "moves it; clients then need --set api_base=https://127.0.0.1:N/QuarnelServer/ and the "
      "same port in asset_base, web_base and export_base)\n",
      port);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, taken);
  EXPECT_EQ(read(state / "ca.pem"), "the running peer's CA");
  EXPECT_EQ(relative.status, 1);
  EXPECT_EQ(relative.err, taken);
  EXPECT_FALSE(fs::exists(dir_ / "new"));
}

// Whether an ombrel-cli runs whose command line holds every one of `needles`.
bool clientRunning(std::initializer_list<std::string> needles) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::string cmdline;
    try {  // a process that ends while it is read fails the read
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
      continue;
    }
    bool all = cmdline.find("ombrel-cli") != std::string::npos;
    for (const auto& n : needles) all = all && cmdline.find(n) != std::string::npos;
    if (all) return true;
  }
  return false;
}

TEST_F(CommandLineTest, AStoppedDemoLeavesNothingRunning) {
  const std::string demoScript = script("scripts/demo");
  const pid_t demo = fork();
  if (demo == 0) {
    ::setenv("TMPDIR", dir_.c_str(), 1);
    ::unsetenv("OMBREL_PROFILE");
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(demoScript.c_str(), demoScript.c_str(), "--built", OMBREL_BUILD_DIR, "--sentence",
            "Hello Bob.", "--discard", nullptr);
    ::_exit(127);
  }
  // Stopped once bob's receiving client runs, as a time-out of CI would stop it.
  bool receiving = false;
  for (int i = 0; i < 600 && !receiving; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    receiving = clientRunning({dir_.string(), "receive"});
  }
  EXPECT_TRUE(receiving) << "the demo reached bob's receive";
  ::kill(demo, SIGTERM);
  int status = 0;
  ::waitpid(demo, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a stopped demo did not succeed";
  // Its children are stopped by then: the demo waits for them on its way out.
  EXPECT_FALSE(clientRunning({dir_.string()})) << "an ombrel-cli of the demo still runs";
}

}  // namespace
