#include "platform/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestEnvironment.h"
#include "platform/Log.h"

namespace qn {
namespace {

TEST(Keychain, FileFallbackIsPrivateAndNeverLogsTheSecret) {
  test::TestEnvironment env;
  std::string logged;
  setLogSink([&](std::string_view line) { logged += std::string(line) + "\n"; });
  auto file = env.dir() / "keys.plist";
  FileKeychain keychain(file);
  const std::string secret = "s3cr3t-PASSWORD";

  EXPECT_EQ(keychain.find("com.quarnel.account", "user").status, Keychain::NotFound);
  EXPECT_EQ(keychain.store("com.quarnel.account", "user", secret), Keychain::Ok);
  EXPECT_EQ(keychain.store("com.quarnel.account", "user", secret + "2"), Keychain::Ok);  // replaces
  auto found = keychain.find("com.quarnel.account", "user");
  EXPECT_EQ(found.status, Keychain::Ok);
  EXPECT_EQ(found.value, secret + "2");
  EXPECT_EQ(keychain.find("other.service", "user").status, Keychain::NotFound);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(keychain.remove("com.quarnel.account", "user"), Keychain::Ok);
  EXPECT_EQ(keychain.remove("com.quarnel.account", "user"), Keychain::NotFound);
  setLogSink(nullptr);
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace qn
