#include "platform/Config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "TestEnvironment.h"
#include "platform/ProfileLock.h"

namespace qn {
namespace {

TEST(Config, CommandLineBeatsEnvironmentBeatsFileBeatsDefaults) {
  test::TestEnvironment env;
  auto& config = Config::shared();
  std::ofstream(config.configDir() / "ombrel.conf")
      << "# comment\n k_file = from file \nk_env=file\nk_cli=file\n";
  ::setenv("OMBREL_K_ENV", "from env", 1);
  ::setenv("OMBREL_K_CLI", "env", 1);
  std::vector<std::string> args = {"ombrel-cli", "--profile",      env.dir().string(),
                                   "--set",      "k_cli=from cli", "status"};
  config.initialize(args);

  EXPECT_EQ(args, (std::vector<std::string>{"ombrel-cli", "status"}));
  EXPECT_EQ(config.get("k_file"), "from file");
  EXPECT_EQ(config.get("k_env"), "from env");
  EXPECT_EQ(config.get("k_cli"), "from cli");
  EXPECT_EQ(config.get("analytics_sample_rate"), "100");  // built in
  EXPECT_EQ(config.find("unknown_key"), std::nullopt);
  ::unsetenv("OMBREL_K_ENV");
  ::unsetenv("OMBREL_K_CLI");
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
  ASSERT_TRUE(first);
  EXPECT_FALSE(ProfileLock::acquire(std::chrono::milliseconds(300)));
  first.reset();
  EXPECT_TRUE(ProfileLock::acquire(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace qn
