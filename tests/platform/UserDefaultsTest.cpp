#include "platform/UserDefaults.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TestEnvironment.h"
#include "platform/Config.h"
#include "platform/PropertyList.h"

namespace qn {
namespace {

TEST(UserDefaults, EveryValueTypeRoundTripsThroughTheFile) {
  test::TestEnvironment env;
  auto& defaults = UserDefaults::standard();
  const Dictionary values = {
      {"bool", Value(true)},
      {"int", Value(-42)},
      {"big", Value(static_cast<long long>(9'000'000'000'000'000'000LL))},
      {"real", Value(2.5)},
      {"string", Value("quotes \" & <tags> ünïcode")},
      {"data", Value(Bytes{0, 1, 254, 255})},
      {"date", Value(Date{1'700'000'000})},
      {"array", Value(Array{Value("a"), Value(1)})},
      {"dict", Value(Dictionary{{"inner", Value("x")}})},
  };
  for (const auto& [k, v] : values) defaults.setObject(k, v);

  defaults.load();  // read back from the file alone
  for (const auto& [k, v] : values) {
    auto read = defaults.objectForKey(k);
    ASSERT_TRUE(read) << k;
    if (k == "date") {
      // XML property lists keep dates to the second.
      EXPECT_EQ(read->date()->secondsSince1970, 1'700'000'000);
    } else {
      EXPECT_EQ(*read, v) << k;
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(defaults.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UserDefaults, AbsentKeysAnswerLikeThePlatform) {
  test::TestEnvironment env;
  auto& defaults = UserDefaults::standard();
  EXPECT_FALSE(defaults.stringForKey("none"));
  EXPECT_EQ(defaults.integerForKey("none"), 0);
  EXPECT_FALSE(defaults.boolForKey("none"));
  EXPECT_FALSE(defaults.stringArrayForKey("none"));
  defaults.setString("ts", "18446744073709551615");
  EXPECT_EQ(defaults.stringForKey("ts"), "18446744073709551615");
  defaults.setInteger("n", 7);
  EXPECT_EQ(defaults.stringForKey("n"), "7");
  defaults.setObject("mixed", Value(Array{Value("a"), Value(1)}));
  EXPECT_FALSE(defaults.stringArrayForKey("mixed"));
  defaults.removeObjectForKey("n");
  EXPECT_FALSE(defaults.objectForKey("n"));
}

// A writer killed in the middle of its writes leaves the last complete file behind.
TEST(UserDefaults, SurvivesAWriterKilledMidWrite) {
  test::TestEnvironment env;
  auto& defaults = UserDefaults::standard();
  defaults.setString("stable", "kept");
  std::string big(64 * 1024, 'x');

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    defaults.setString("churn", big);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);  // one whole write is on disk
    for (int i = 0;; ++i) defaults.setString("churn", big + std::to_string(i));
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::usleep(20'000);  // kill it somewhere inside its later writes
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  defaults.load();
  EXPECT_EQ(defaults.stringForKey("stable"), "kept");
  auto churn = defaults.stringForKey("churn");
  ASSERT_TRUE(churn);
  EXPECT_EQ(churn->substr(0, big.size()), big);
}

// Workers (the rating prompt's launch count, the message poll's timestamps) may still write
// while the process exits: the defaults must stay whole until the very end, or those writes
// land in freed memory and in files named after it.
TEST(UserDefaults, AWriterRacingProcessExitWritesOnlyTheProfileFile) {
  // A profile of its own rather than a test environment: the forked copy would carry the
  // environment's application host without the threads that hold parts of it.
  const auto profile = std::filesystem::temp_directory_path() /
                       ("ombrel-defaults-exit-" + std::to_string(::getpid()));
  std::filesystem::remove_all(profile);
  Config::shared().useProfile(profile);
  auto& defaults = UserDefaults::standard();
  defaults.load();
  defaults.setString("before", "exit");
  const auto cwd = profile / "cwd";
  std::filesystem::create_directories(cwd);

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(90);
    std::thread([&defaults, fd = ready[1]] {
      for (int i = 0; i < 1'000'000; ++i) {
        defaults.setString("kStarnudgeCurrentVersion", std::to_string(i));
        defaults.synchronize();
        if (i == 10) {
          char byte = 1;
          (void)!::write(fd, &byte, 1);
        }
      }
    }).detach();
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) ::_exit(91);
    std::exit(0);  // static destruction while the writer goes on
  }
  ::close(ready[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_TRUE(std::filesystem::is_empty(cwd)) << "a write went astray";
  defaults.load();
  EXPECT_EQ(defaults.stringForKey("before"), "exit");
  std::filesystem::remove_all(profile);
}

// Two writers of one file (two processes on a profile, or two threads) each write through a
// temporary file of their own: every write lands whole, none fails for the other's rename.
TEST(UserDefaults, ConcurrentAtomicWritesNeverTearOrFail) {
  test::TestEnvironment env;
  const std::string path = (env.dir() / "shared.plist").string();
  const std::string texts[2] = {std::string(200'000, 'a'), std::string(150'000, 'b')};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (const auto& text : texts)
    writers.emplace_back([&, text] {
      for (int i = 0; i < 100; ++i)
        if (!writeFileAtomically(path, text)) ++failures;
    });
  for (auto& w : writers) w.join();
  EXPECT_EQ(failures.load(), 0);
  std::ifstream in(path, std::ios::binary);
  std::string last((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(last == texts[0] || last == texts[1]) << last.size() << " bytes";
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(env.dir()))
    files += e.path().filename().string().starts_with("shared.plist");
  EXPECT_EQ(files, 1u) << "no temporary file left behind";
}

TEST(UserDefaults, AnUnreadableFileIsSetAsideNotOverwritten) {
  test::TestEnvironment env;
  using namespace std::string_literals;
  const std::pair<const char*, std::string> files[] = {
      {"not a property list", "not a property list"},
      {"a NUL byte inside a string",
       "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>anything</key>"
       "<string>a\0b</string></dict></plist>"s},
  };
  for (const auto& [name, text] : files) {
    auto path = env.dir() / "damaged.plist";
    std::filesystem::remove(path.string() + ".unreadable");
    std::ofstream(path, std::ios::binary) << text;
    UserDefaults::standard().load(path);
    EXPECT_FALSE(UserDefaults::standard().objectForKey("anything")) << name;
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".unreadable")) << name;
    EXPECT_FALSE(std::filesystem::exists(path)) << name;
    // Told once, by whoever takes it; the next load finds no file and sets nothing aside.
    EXPECT_EQ(UserDefaults::standard().setAsideFile(), path.string() + ".unreadable");
    EXPECT_EQ(UserDefaults::standard().takeSetAside(), path.string() + ".unreadable") << name;
    EXPECT_EQ(UserDefaults::standard().takeSetAside(), std::nullopt) << name;
    UserDefaults::standard().setBool("written", true);
    UserDefaults::standard().load(path);
    EXPECT_EQ(UserDefaults::standard().takeSetAside(), std::nullopt) << name;
    EXPECT_TRUE(UserDefaults::standard().boolForKey("written")) << name;
    std::filesystem::remove(path);
  }
  // A set-aside not taken before the next load is that load's no more.
  std::ofstream(env.dir() / "damaged.plist") << "not a property list";
  UserDefaults::standard().load(env.dir() / "damaged.plist");
  UserDefaults::standard().load(env.dir() / "missing.plist");
  EXPECT_EQ(UserDefaults::standard().takeSetAside(), std::nullopt);
}

}  // namespace
}  // namespace qn
