#include "platform/Config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "TestEnvironment.h"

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
  EXPECT_EQ(config.get("analytics_sample_rate"), "25");  // built in: a quarter of installs
  EXPECT_EQ(config.find("unknown_key"), std::nullopt);
  ::unsetenv("OMBREL_K_ENV");
  ::unsetenv("OMBREL_K_CLI");
}

TEST(Config, ProfileFoldersArePrivate) {
  test::TestEnvironment env;
  for (const auto& dir : {Config::shared().dataDir(), Config::shared().configDir()}) {
    EXPECT_EQ(dir.parent_path(), env.dir());
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

}  // namespace
}  // namespace qn
