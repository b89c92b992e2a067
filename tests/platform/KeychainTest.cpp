/*
 * Tests the keychain layer from three sides. First, the file store: lookups, replacement and
 * removal, the file's 0600 mode, and a log that never carries the secret. Second, how each kind of
 * broken file is reported and left untouched. Third, the table-driven choice between Secret
 * Service and the file. The profile tests switch Config::shared() to a new profile directory and
 * then build keychains through makeDefault, choose or make, so the store recorded in a profile's
 * config directory decides what later opens use.
 */
#include "platform/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "TestEnvironment.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace qn {
namespace {

TEST(Keychain, FileFallbackIsPrivateAndNeverLogsTheSecret) {
  test::TestEnvironment env;
  std::string logged;
  // The sink captures `logged` by reference, so it is reset to nullptr before the string is
  // searched and before it goes out of scope.
  setLogSink([&](std::string_view line) { logged += std::string(line) + "\n"; });
  auto file = env.dir() / "keys.plist";
  FileKeychain keychain(file);
  const std::string secret = "s3cr3t-PASSWORD";

  // No file exists yet at this point, and the lookup reports NotFound rather than Failed.
  EXPECT_EQ(keychain.find("com.quarnel.account", "user").status, Keychain::NotFound);
  EXPECT_EQ(keychain.store("com.quarnel.account", "user", secret), Keychain::Ok);
  EXPECT_EQ(keychain.store("com.quarnel.account", "user", secret + "2"), Keychain::Ok);  // replaces
  auto found = keychain.find("com.quarnel.account", "user");
  EXPECT_EQ(found.status, Keychain::Ok);
  EXPECT_EQ(found.value, secret + "2");
  // Entries are keyed by service and account together: the same account under another service is
  // not found.
  EXPECT_EQ(keychain.find("other.service", "user").status, Keychain::NotFound);

  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits of st_mode, so only the permissions are compared;
  // 0600 leaves group and others no access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_EQ(keychain.remove("com.quarnel.account", "user"), Keychain::Ok);
  // The second removal finding nothing shows the first really deleted the entry.
  EXPECT_EQ(keychain.remove("com.quarnel.account", "user"), Keychain::NotFound);
  setLogSink(nullptr);
  // Searching for the prefix alone also catches the replaced value with its suffix or a secret
  // logged cut short.
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos);
}

// A keychain file that is not one fails every call, says which way it is broken, and is
// never written over.
TEST(Keychain, ABrokenFileSaysHowItIsBrokenAndIsLeftAsItIs) {
  test::TestEnvironment env;
  // Each case builds its file on disk with `make` and gives the phrase expected at the end of the
  // problem text.
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* problem;
  };
  const Case cases[] = {
      {"garbage", [](auto& f) { std::ofstream(f) << "\x01\x02not a list\xff"; }, "is damaged"},
      {"cut short",
       [](auto& f) { std::ofstream(f) << "<?xml version=\"1.0\"?><plist><dict><key>cut"; },
       "is damaged"},
      {"empty", [](auto& f) { std::ofstream{f}; }, "is empty"},
      {"a folder", [](auto& f) { std::filesystem::create_directory(f); }, "is a folder"},
      // Every look-up reads the file: one padded to tens of megabytes stalled each of them.
      {"padded far beyond any list",
       [](auto& f) {
         std::string list = "<?xml version=\"1.0\"?><plist><dict></dict></plist>";
         // 2 << 20 is 2097152 bytes, twice the 1048576 quoted in the message; the padding keeps a
         // well-formed list at the front, so only the size is at fault.
         list.resize(2 << 20, ' ');
         std::ofstream(f) << list;
       },
       "is too large to be a keychain (2097152 bytes; at most 1048576 are read)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = env.dir() / (std::string(c.name) + ".plist");
    c.make(file);
    // A folder has no file size, so `before` is 0 for it and the size check at the end is skipped.
    const auto before = std::filesystem::is_regular_file(file) ? std::filesystem::file_size(file)
                                                               : std::uintmax_t{0};
    FileKeychain keychain(file);
    auto found = keychain.find("com.quarnel.account", "user");
    EXPECT_EQ(found.status, Keychain::Failed);
    // The problem names the file's full path and then the phrase, so the user learns which file
    // and which fault.
    EXPECT_EQ(found.problem, "the keychain file " + file.string() + " " + c.problem);
    EXPECT_EQ(keychain.store("com.quarnel.account", "user", "pw"), Keychain::Failed);
    // An unchanged size is the check that the failed store did not write over the file.
    if (std::filesystem::is_regular_file(file)) EXPECT_EQ(std::filesystem::file_size(file), before);
  }
}

// One row: the store the profile already remembers (none for a new profile), the keychain setting
// (empty when unset), whether a Secret Service answers, and the expected outcome.
struct StoreChoiceCase {
  const char* name;
  std::optional<KeychainStore> remembered;
  const char* configured;
  bool secretServiceAnswers;
  std::optional<KeychainStore> expected;  // nothing: refused
  const char* notice = "";                // what the user is told, when anything
};

class KeychainStoreChoice : public testing::TestWithParam<StoreChoiceCase> {};

TEST_P(KeychainStoreChoice, TheRememberedStoreWinsAndAMissingKeyringIsSaid) {
  const auto& c = GetParam();
  const auto choice = chooseKeychainStore(c.remembered, c.configured, c.secretServiceAnswers);
  EXPECT_EQ(choice.store, c.expected);
  EXPECT_EQ(choice.notice, c.notice);
  // isNew follows only from having no remembered store, so it is true even for a refused new
  // profile.
  EXPECT_EQ(choice.isNew, !c.remembered);
}

constexpr auto kSS = KeychainStore::SecretService;
constexpr auto kFile = KeychainStore::File;
// Told when a new profile with no setting finds no keyring and falls back to the file.
constexpr const char* kFellBack =
    "no keyring (Secret Service) answers on the session bus: this new profile keeps its "
    "secrets in a file only you can read (keychain=file)";
// Told when secret-service is asked for by name and no keyring answers; no store is chosen.
constexpr const char* kRefused =
    "keychain=secret-service: no keyring (Secret Service) answers on the session bus; "
    "keychain=file keeps this profile's secrets in a file only you can read";
// In every row a remembered store wins over both the setting and the service; a new profile
// follows its setting, or the service when unset, and only an explicit secret-service without the
// service is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, KeychainStoreChoice,
    testing::Values(
        StoreChoiceCase{"NewDesktopProfileWithService", std::nullopt, "", true, kSS},
        StoreChoiceCase{"NewProfileWithoutServiceFallsBackAndSaysSo", std::nullopt, "", false,
                        kFile, kFellBack},
        StoreChoiceCase{"KeyringAskedForWithService", std::nullopt, "secret-service", true, kSS},
        StoreChoiceCase{"KeyringAskedForWithoutServiceIsRefused", std::nullopt, "secret-service",
                        false, std::nullopt, kRefused},
        StoreChoiceCase{"NewHeadlessProfile", std::nullopt, "file", true, kFile},
        StoreChoiceCase{"FileWithoutService", std::nullopt, "file", false, kFile},
        StoreChoiceCase{"CliProfileOpenedOnDesktop", kFile, "", true, kFile},
        StoreChoiceCase{"FileProfileOpenedWithoutService", kFile, "secret-service", false, kFile},
        StoreChoiceCase{"DesktopProfileOpenedHeadless", kSS, "file", true, kSS},
        StoreChoiceCase{"ServiceGoneStaysService", kSS, "file", false, kSS}),
    [](const auto& row) { return std::string(row.param.name); });

// makeDefault reads the profile's record, so the test keeps any session bus of the machine
// out of it.
class KeychainProfiles : public testing::Test {
 protected:
  // Saving the value first lets TearDown restore it after the test unsets it.
  void SetUp() override {
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedBus_ = bus;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    if (savedBus_) ::setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
  }
  // The profile must be switched before makeDefault, since the keychain is made for whichever
  // profile is current.
  std::shared_ptr<Keychain> openProfile(const std::filesystem::path& dir) {
    Config::shared().useProfile(dir);
    return Keychain::makeDefault();
  }
  test::TestEnvironment env;
  std::optional<std::string> savedBus_;
};

TEST_F(KeychainProfiles, EachProfileFindsOnlyItsOwnSecretsAndRemembersItsStore) {
  auto alice = openProfile(env.dir() / "alice");
  // The first profile's secret is not found from the second, so each profile's file is its own.
  ASSERT_EQ(alice->store("com.quarnel.account", "quarnel_username__", "100001"), Keychain::Ok);
  auto bob = openProfile(env.dir() / "bob");
  EXPECT_EQ(bob->find("com.quarnel.account", "quarnel_username__").status, Keychain::NotFound);

  auto again = openProfile(env.dir() / "alice");
  EXPECT_EQ(again->find("com.quarnel.account", "quarnel_username__").value, "100001");
  // configDir() is now the first profile's again, and its record says File.
  EXPECT_EQ(rememberedKeychainStore(Config::shared().configDir()), KeychainStore::File);
}

TEST_F(KeychainProfiles, AProfileFromBeforeTheRecordWithAKeychainFileKeepsTheFile) {
  auto dir = env.dir() / "old";
  Config::shared().useProfile(dir);
  // Written directly, without makeDefault, this leaves a keychain file but no record of the store.
  FileKeychain(Config::shared().configDir() / "keychain.plist")
      .store("com.quarnel.account", "100001", "pw");
  // With no record, the existing keychain.plist itself is read as the File choice.
  EXPECT_EQ(rememberedKeychainStore(Config::shared().configDir()), KeychainStore::File);
  EXPECT_EQ(openProfile(dir)->find("com.quarnel.account", "100001").value, "pw");
}

TEST_F(KeychainProfiles, ASecretServiceProfileWithoutTheServiceFailsAndWritesNoFile) {
  auto dir = env.dir() / "desktop";
  Config::shared().useProfile(dir);
  // The record says SecretService while the setting says file; the record must win even with no
  // service.
  ASSERT_TRUE(rememberKeychainStore(Config::shared().configDir(), KeychainStore::SecretService));
  Config::shared().set("keychain", "file");  // what the headless front end prefers

  auto keychain = Keychain::makeDefault();
  EXPECT_EQ(keychain->find("com.quarnel.account", "100001").status, Keychain::Failed);
  EXPECT_EQ(keychain->store("com.quarnel.account", "100001", "pw"), Keychain::Failed);
  // It fails rather than falling back: no keychain.plist appears and the record still says
  // SecretService.
  EXPECT_FALSE(std::filesystem::exists(Config::shared().configDir() / "keychain.plist"));
  EXPECT_EQ(rememberedKeychainStore(Config::shared().configDir()), KeychainStore::SecretService);
}

// The keyring asked for by name and not there: refused before anything is written, and
// the secrets never land in the file instead.
TEST_F(KeychainProfiles, AKeyringAskedForAndNotThereIsRefusedWithoutWritingAnything) {
  const auto dir = env.dir() / "asked";
  Config::shared().useProfile(dir);
  Config::shared().set("keychain", "secret-service");
  const auto choice = Keychain::choose();
  EXPECT_FALSE(choice.store);
  // choose() only decides: it must not even create the profile directory.
  EXPECT_FALSE(std::filesystem::exists(dir)) << "choosing made the profile";

  auto keychain = Keychain::make(choice);
  EXPECT_EQ(keychain->store("com.quarnel.account", "100001", "pw"), Keychain::Failed);
  // make() on a refused choice still returns a keychain, whose store fails and whose find carries
  // the refusal notice as its problem.
  EXPECT_EQ(keychain->find("com.quarnel.account", "100001").problem, choice.notice);
  EXPECT_FALSE(std::filesystem::exists(dir / "config" / "keychain.plist"));
  // Nothing was recorded, so the profile still remembers no store.
  EXPECT_FALSE(rememberedKeychainStore(dir / "config"));
}

}  // namespace
}  // namespace qn
