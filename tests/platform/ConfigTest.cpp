#include "platform/Config.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "TestEnvironment.h"
#include "platform/ProfileLock.h"

namespace qn {
namespace {

TEST(Config, CommandLineBeatsEnvironmentBeatsFileBeatsDefaults) {
  test::TestEnvironment env;
  auto& config = Config::shared();
  std::ofstream(config.configDir() / "ombrel.conf")
      << "# comment\n support_email = from file \nweb_base=https://file/\n"
      << "export_base=https://file/\n";
  ::setenv("OMBREL_WEB_BASE", "https://env/", 1);
  ::setenv("OMBREL_EXPORT_BASE", "https://env/", 1);
  std::vector<std::string> args = {
      "ombrel", "--profile", env.dir().string(), "--set", "export_base=https://cli/", "URL"};
  config.initialize(args, SettingReader::kDesktop);

  EXPECT_EQ(args, (std::vector<std::string>{"ombrel", "URL"}));
  EXPECT_EQ(config.get("support_email"), "from file");
  EXPECT_EQ(config.get("web_base"), "https://env/");
  EXPECT_EQ(config.get("export_base"), "https://cli/");
  EXPECT_EQ(config.get("analytics_sample_rate"), "25");  // built in: a quarter of installs
  EXPECT_EQ(config.find("rating_url"), std::nullopt);    // no built-in value
  ::unsetenv("OMBREL_WEB_BASE");
  ::unsetenv("OMBREL_EXPORT_BASE");
}

// ombrel.conf as such files are commonly written: quoted values and trailing comments.
TEST(Config, TheFileTakesQuotedValuesAndTrailingComments) {
  test::TestEnvironment env;
  const std::pair<std::string, std::string> rows[] = {
      {"support_email = plain", "plain"},
      {"support_email = \"in quotes\"   # why", "in quotes"},
      {"support_email = 'a # kept inside quotes'", "a # kept inside quotes"},
      {"support_email = \"\"", ""},
      {"support_email = after the value  # a comment", "after the value"},
      {"support_email = x#not-a-comment", "x#not-a-comment"},
      {"web_base = https://x/#fragment\t# the page", "https://x/#fragment"},
  };
  for (const auto& [line, value] : rows) {
    SCOPED_TRACE(line);
    std::ofstream(Config::shared().configDir() / "ombrel.conf") << line << "\n";
    Config::shared().useProfile(env.dir());
    const std::string key = line.substr(0, line.find(' '));
    EXPECT_EQ(Config::shared().get(key), value);
  }
}

// An editor may start the file with a UTF-8 byte-order mark: one at the very start is skipped,
// and the first line reads as any other.
TEST(Config, AByteOrderMarkAtTheStartOfTheFileIsSkipped) {
  test::TestEnvironment env;
  const std::pair<std::string, std::string> rows[] = {
      {"\xEF\xBB\xBFsupport_email = first\n", "first"},
      {"\xEF\xBB\xBF# a comment first\nsupport_email = after\n", "after"},
      {"\xEF\xBB\xBF\nsupport_email = blank line\n", "blank line"},
      {"\xEF\xBB\xBF  support_email = indented\n", "indented"},
  };
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    std::ofstream(Config::shared().configDir() / "ombrel.conf") << text;
    std::vector<std::string> args = {"--profile", env.dir().string()};
    ASSERT_NO_THROW(Config::shared().initialize(args, SettingReader::kHeadless));
    EXPECT_EQ(Config::shared().get("support_email"), value);
  }
  std::ofstream(Config::shared().configDir() / "ombrel.conf") << "";
  Config::shared().useProfile(env.dir());
}

// A setting that is not in the table, or a value of the wrong type, stops the start with one
// line naming where it was and what.
struct BadSetting {
  const char* name;
  std::string conf;                         // ombrel.conf
  std::vector<std::string> set;             // --set arguments
  std::pair<const char*, const char*> env;  // OMBREL_<KEY>, value
  std::string says;                         // "{conf}" stands for ombrel.conf's path
};

class ConfigRefuses : public ::testing::TestWithParam<BadSetting> {};

TEST_P(ConfigRefuses, NamingTheSettingAndWhereItWas) {
  test::TestEnvironment env;
  const auto& row = GetParam();
  std::ofstream(Config::shared().configDir() / "ombrel.conf") << row.conf;
  if (row.env.first) ::setenv(row.env.first, row.env.second, 1);
  std::vector<std::string> args = {"ombrel-cli", "--profile", env.dir().string()};
  for (const auto& kv : row.set) args.insert(args.end(), {"--set", kv});
  try {
    Config::shared().initialize(args, SettingReader::kHeadless);
    ADD_FAILURE() << "accepted";
  } catch (const ConfigError& e) {
    std::string says = row.says;
    if (auto at = says.find("{conf}"); at != std::string::npos)
      says.replace(at, 6, (Config::shared().configDir() / "ombrel.conf").string());
    EXPECT_EQ(std::string(e.what()), says);
  }
  if (row.env.first) ::unsetenv(row.env.first);
  // What was right before stays readable; a later good profile starts clean.
  std::ofstream(Config::shared().configDir() / "ombrel.conf") << "";
  EXPECT_NO_THROW(Config::shared().useProfile(env.dir()));
  EXPECT_EQ(Config::shared().get("analytics_sample_rate"), "25");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigRefuses,
    ::testing::Values(
        BadSetting{"UnknownSetKey",
                   "",
                   {"api_bsae=https://x/"},
                   {},
                   "--set: \"api_bsae\" is not a setting (ombrel-cli --help lists them)"},
        BadSetting{"SetWithoutValue", "", {"api_base"}, {}, "--set api_base: takes key=value"},
        BadSetting{"MalformedPorts",
                   "",
                   {"push_ports=8995"},
                   {},
                   "--set: push_ports \"8995\" is not two ports such as 995,80"},
        BadSetting{"MalformedFlag",
                   "",
                   {"insecure_testing=yes"},
                   {},
                   "--set: insecure_testing \"yes\" is not 0 or 1"},
        BadSetting{"UnknownFileKey",
                   "# ok\n\nweb_base = https://x/\ncolour = blue\n",
                   {},
                   {},
                   "{conf} line 4: \"colour\" is not a setting (ombrel-cli --help lists them)"},
        BadSetting{"FileLineWithoutEquals",
                   "api_base\n",
                   {},
                   {},
                   "{conf} line 1: \"api_base\" is not key = value"},
        BadSetting{"FileQuoteNeverClosed",
                   "support_email = \"a@example.org\n",
                   {},
                   {},
                   "{conf} line 1: the quote before \"a@example.org is never closed"},
        BadSetting{"FileTextAfterTheQuotedValue",
                   "support_email = \"a@example.org\" b\n",
                   {},
                   {},
                   "{conf} line 1: \"b\" follows the quoted value (a comment starts with #)"},
        BadSetting{"MalformedFileNumber",
                   "analytics_sample_rate = a quarter\n",
                   {},
                   {},
                   "{conf} line 1: analytics_sample_rate \"a quarter\" is not a whole number from "
                   "0 to 100"},
        BadSetting{"UnknownKeychain",
                   "",
                   {"keychain=flie"},
                   {},
                   "--set: keychain \"flie\" is not one of secret-service, file"},
        BadSetting{"DesktopKeyInTheHeadlessClient",
                   "",
                   {"map_tile_url="},
                   {},
                   "--set: map_tile_url is read only by ombrel (ombrel-cli --help lists the "
                   "settings it reads)"},
        BadSetting{"SetOfAnotherKeyOverAWrongFileValue",
                   "push_ports = 995\n",
                   {"api_base=https://x/"},
                   {},
                   "{conf} line 1: push_ports \"995\" is not two ports such as 995,80"},
        BadSetting{"UnknownEnvironmentKey",
                   "",
                   {},
                   {"OMBREL_API_BSAE", "https://x/"},
                   "OMBREL_API_BSAE: \"api_bsae\" is not a setting (ombrel-cli --help lists them)"},
        // Only one mark, and only at the start of the file, is not part of the text.
        BadSetting{"TwoByteOrderMarks",
                   "\xEF\xBB\xBF\xEF\xBB\xBFsupport_email = x\n",
                   {},
                   {},
                   "{conf} line 1: \"\xEF\xBB\xBFsupport_email\" is not a setting (ombrel-cli "
                   "--help lists them)"},
        BadSetting{"AByteOrderMarkAfterTheStart",
                   "support_email = x\n\xEF\xBB\xBFweb_base = https://x/\n",
                   {},
                   {},
                   "{conf} line 2: \"\xEF\xBB\xBFweb_base\" is not a setting (ombrel-cli "
                   "--help lists them)"},
        BadSetting{"MalformedEnvironment",
                   "",
                   {},
                   {"OMBREL_SMS_HANDLER", "true"},
                   "OMBREL_SMS_HANDLER: sms_handler \"true\" is not 0 or 1"}),
    [](const auto& row) { return std::string(row.param.name); });

// --set ranks first: a wrong value of the same key below it, in the environment or the file,
// does not stop a start that never reads it.
TEST(Config, ASetOutranksAWrongValueOfItsKeyBelowIt) {
  test::TestEnvironment env;
  std::ofstream(Config::shared().configDir() / "ombrel.conf") << "push_ports = 995\n";
  ::setenv("OMBREL_ANALYTICS_SAMPLE_RATE", "500", 1);
  std::vector<std::string> args = {"--profile", env.dir().string(),       "--set", "push_ports=1,2",
                                   "--set",     "analytics_sample_rate=7"};
  EXPECT_NO_THROW(Config::shared().initialize(args, SettingReader::kHeadless));
  ::unsetenv("OMBREL_ANALYTICS_SAMPLE_RATE");
  EXPECT_EQ(Config::shared().get("push_ports"), "1,2");
  EXPECT_EQ(Config::shared().get("analytics_sample_rate"), "7");
  std::ofstream(Config::shared().configDir() / "ombrel.conf") << "";
  Config::shared().useProfile(env.dir());
}

// An ombrel.conf that is there but cannot be read is not taken for an empty one; one that is
// not a regular file is refused at once, without reading from it: a named pipe nobody writes
// to would hold the start for ever, a device would pour out bytes.
TEST(Config, AnOmbrelConfThatCannotBeReadIsNamed) {
  test::TestEnvironment env;
  const auto conf = Config::shared().configDir() / "ombrel.conf";
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  const Row rows[] = {
      {"a folder", [&] { fs::create_directory(conf); }, ": a folder, not a file"},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(conf.c_str(), 0600), 0); },
       ": a named pipe, not a file"},
      {"a link to a device", [&] { fs::create_symlink("/dev/zero", conf); },
       ": a device, not a file"},
      {"a link to a named pipe",
       [&] {
         ASSERT_EQ(::mkfifo((env.dir() / "pipe").c_str(), 0600), 0);
         fs::create_symlink(env.dir() / "pipe", conf);
       },
       ": a named pipe, not a file"},
  };
  std::vector<std::string> args = {"--profile", env.dir().string()};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.make();
    try {
      Config::shared().initialize(args, SettingReader::kHeadless);
      ADD_FAILURE() << "accepted";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), conf.string() + row.says);
    }
    fs::remove(conf);
  }
  // A link to a regular file is the file.
  std::ofstream(env.dir() / "elsewhere.conf") << "support_email = linked\n";
  fs::create_symlink(env.dir() / "elsewhere.conf", conf);
  EXPECT_NO_THROW(Config::shared().initialize(args, SettingReader::kHeadless));
  EXPECT_EQ(Config::shared().get("support_email"), "linked");
  fs::remove(conf);
  // Without read permission (root reads it all the same).
  std::ofstream(conf) << "web_base = https://x/\n";
  std::filesystem::permissions(conf, std::filesystem::perms::none);
  if (::geteuid() != 0) {
    EXPECT_THROW(Config::shared().initialize(args, SettingReader::kHeadless), ConfigError);
  }
  std::filesystem::remove(conf);
  Config::shared().useProfile(env.dir());
}

// Each program's --help lists the settings it reads and no other.
TEST(Config, EachProgramListsOnlyTheSettingsItReads) {
  const std::vector<Setting> table = {
      {"both_read", SettingType::kText, "b", "read by both"},
      {"desktop_reads", SettingType::kText, "d", "read by the desktop", SettingReader::kDesktop},
      {"headless_reads", SettingType::kText, "h", "read headless", SettingReader::kHeadless},
  };
  const auto desktop = settingsUsage(table, SettingReader::kDesktop, {});
  const auto headless = settingsUsage(table, SettingReader::kHeadless, {});
  EXPECT_NE(desktop.find("both_read"), std::string::npos);
  EXPECT_NE(desktop.find("desktop_reads"), std::string::npos);
  EXPECT_EQ(desktop.find("headless_reads"), std::string::npos);
  EXPECT_NE(headless.find("both_read"), std::string::npos);
  EXPECT_EQ(headless.find("desktop_reads"), std::string::npos);
  EXPECT_NE(headless.find("headless_reads"), std::string::npos);
}

// A relative folder is made under the working folder, as mkdir -p makes it; a relative
// XDG_CONFIG_HOME is not a base folder at all (the base-directory rules), so the default
// under HOME is used.
TEST(Config, RelativeFoldersAreMadeAndRelativeXdgFoldersIgnored) {
  test::TestEnvironment env;
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(env.dir());
  ensurePrivateDirectory("made/here");
  ensurePrivateDirectory("");
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::is_directory(env.dir() / "made" / "here"));

  const char* home = std::getenv("HOME");
  const std::string previousHome = home ? home : "";
  ::setenv("HOME", env.dir().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(xdgBaseDir("XDG_CONFIG_HOME"), std::nullopt);
  Config::shared().useProfile({});
  EXPECT_EQ(Config::shared().configDir(), env.dir() / ".config" / "ombrel");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", previousHome.c_str(), 1);
  Config::shared().useProfile(env.dir());
}

// Started without HOME (by a service, a cron job, `env -i`), the default folders are in the
// account's home from the password database; never in a folder every user shares.
TEST(Config, WithoutHomeTheDefaultFoldersAreInTheAccountsHome) {
  test::TestEnvironment env;  // puts HOME and the XDG folders back
  const passwd* account = ::getpwuid(::getuid());
  if (!account || !account->pw_dir || account->pw_dir[0] != '/')
    GTEST_SKIP() << "this account has no home in the password database";
  const std::filesystem::path home = account->pw_dir;
  // Read from a folder of the test's, so that nothing of the account's own is read.
  ::setenv("XDG_CONFIG_HOME", (env.dir() / "config").c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  for (const char* unsetHome : {"unset", ""}) {
    SCOPED_TRACE(*unsetHome ? "HOME unset" : "HOME empty");
    if (*unsetHome)
      ::unsetenv("HOME");
    else
      ::setenv("HOME", "", 1);
    EXPECT_EQ(homeFolder(), home);
    Config::shared().useProfile({});
    EXPECT_EQ(Config::shared().profilePath(), home / ".local/share/ombrel");
    EXPECT_EQ(Config::shared().configPath(), env.dir() / "config" / "ombrel");
    ASSERT_TRUE(localPeerDir());
    EXPECT_EQ(*localPeerDir(), home / ".local/share/ombrel-peer");
  }
  Config::shared().useProfile(env.dir());
}

TEST(Config, AProgramSettingAWrongValueIsRefusedToo) {
  test::TestEnvironment env;
  EXPECT_THROW(Config::shared().set("push_ports", "80"), ConfigError);
  EXPECT_THROW(Config::shared().set("no_such_key", "1"), ConfigError);
  Config::shared().set("push_ports", "8995,8080");
  EXPECT_EQ(Config::shared().getPorts("push_ports"), (std::array<int, 2>{8995, 8080}));
}

TEST(Config, ProfileFoldersArePrivate) {
  test::TestEnvironment env;
  // One made before us with a wide mode (by hand, or another program's umask) is narrowed.
  ::mkdir((env.dir() / "data").c_str(), 0755);
  ::chmod((env.dir() / "data").c_str(), 0755);
  for (const auto& dir : {Config::shared().dataDir(), Config::shared().configDir()}) {
    EXPECT_EQ(dir.parent_path(), env.dir());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// One process per profile: a second holder waits, then is refused while the first lives.
TEST(ProfileLock, ASecondHolderOfTheProfileIsRefusedUntilTheFirstEnds) {
  test::TestEnvironment env;
  auto first = ProfileLock::acquire(std::chrono::milliseconds(0));
  ASSERT_TRUE(first.lock);
  EXPECT_TRUE(ProfileLock::acquire(std::chrono::milliseconds(300)).held());
  first.lock.reset();
  EXPECT_TRUE(ProfileLock::acquire(std::chrono::milliseconds(0)).lock);
}

// A lock that cannot be opened is no lock held by another process: it is said at once, and
// waiting would not change it.
TEST(ProfileLock, ALockFileThatCannotBeOpenedIsSaidAtOnce) {
  test::TestEnvironment env;
  const auto lockFile = Config::shared().dataDir() / "profile.lock";
  std::filesystem::create_directory(lockFile);
  const auto attempt = ProfileLock::acquire(std::chrono::minutes(10));
  EXPECT_FALSE(attempt.held());
  EXPECT_EQ(attempt.problem,
            "cannot open the profile's lock file " + lockFile.string() + ": Is a directory");
  // A profile whose folder cannot be made names the folder, as every program says it.
  Config::shared().useProfile("/proc/ombrel-profile");
  EXPECT_EQ(ProfileLock::acquire(std::chrono::minutes(10)).problem,
            "cannot create or write the folder /proc/ombrel-profile/data");
  EXPECT_EQ(profileFoldersProblem(), "cannot create or write the folder /proc/ombrel-profile/data");
}

// A process killed while it wrote a file whole leaves the temporary; the next holder of the
// profile removes it, and nothing else.
TEST(ProfileLock, TheNextHolderRemovesTemporariesOfWritesThatNeverEnded) {
  test::TestEnvironment env;
  const auto config = Config::shared().configDir(), data = Config::shared().dataDir();
  struct Row {
    std::filesystem::path file;
    bool removed;
  };
  const Row rows[] = {
      {config / "defaults.plist.a1B2c3", true},
      {config / "keychain.plist.Zz9yX0", true},
      {data / "usersounds.plist.000000", true},
      {config / "defaults.plist", false},
      {config / "defaults.plist.unreadable", false},
      {config / "defaults.plist.a1B2c", false},
      {config / "defaults.plist.a1-2c3", false},
      {config / "notes.plist.a1B2c3", false},
      {data / "Ombrel.sqlite", false},
  };
  for (const auto& r : rows) std::ofstream(r.file) << "x";
  auto lock = ProfileLock::acquire(std::chrono::milliseconds(0));
  ASSERT_TRUE(lock.lock);
  for (const auto& r : rows) EXPECT_EQ(std::filesystem::exists(r.file), !r.removed) << r.file;
}

}  // namespace
}  // namespace qn
