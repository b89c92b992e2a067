#pragma once
// Secrets by service and account, kept apart per profile. The Secret Service (libsecret)
// keeps them when one answers on the session bus, under the profile's config folder as an
// extra attribute; otherwise a 0600 property-list file in that folder does. A profile
// remembers which of the two holds its secrets, so every front end opened on it finds them.
// Values are never logged.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

struct KeychainChoice;

class Keychain {
 public:
  enum Status { Ok = 0, NotFound = -25300, Failed = -25293 };
  struct Result {
    int status = NotFound;
    std::optional<std::string> value;
    // When it failed: what went wrong, in words ("the keyring is locked").
    std::string problem;
  };

  virtual ~Keychain() = default;
  virtual Result find(std::string_view service, std::string_view account) = 0;
  // Adds or replaces.
  virtual int store(std::string_view service, std::string_view account,
                    std::string_view secret) = 0;
  virtual int remove(std::string_view service, std::string_view account) = 0;

  static Keychain& shared();
  static void setShared(std::shared_ptr<Keychain> keychain);
  // The store the current profile remembers, else the configured one (chooseKeychainStore).
  // Reads the profile's record and asks the session bus; writes nothing, so a front end
  // refuses a keyring that is not there before it touches the profile.
  static KeychainChoice choose();
  // The keychain of `choice`, which a new profile then remembers; a refused choice gives one
  // whose every call fails with the reason.
  static std::shared_ptr<Keychain> make(const KeychainChoice& choice);
  static std::shared_ptr<Keychain> makeDefault();
};

// Where a profile's secrets live.
enum class KeychainStore { SecretService, File };

struct KeychainChoice {
  std::optional<KeychainStore> store;  // nothing: refused
  // One line for the user: why the choice is refused, or that the default fell back to the
  // file; empty otherwise.
  std::string notice;
  bool isNew = false;                 // no store remembered yet
  bool secretServiceAnswers = false;  // when chosen
};

// The remembered store wins: secrets written by one front end must be found by the other,
// whatever each is configured to prefer. A new profile takes the file when configured so;
// the Secret Service asked for by name ("secret-service") and not answering is refused, the
// default ("") falls back to the file and says so.
KeychainChoice chooseKeychainStore(std::optional<KeychainStore> remembered,
                                   std::string_view configured, bool secretServiceAnswers);
// The store recorded in `configDir`; a profile from before the record with a keychain file
// counts as the file's.
std::optional<KeychainStore> rememberedKeychainStore(const std::filesystem::path& configDir);
bool rememberKeychainStore(const std::filesystem::path& configDir, KeychainStore store);

class FileKeychain : public Keychain {
 public:
  explicit FileKeychain(std::filesystem::path file);
  Result find(std::string_view service, std::string_view account) override;
  int store(std::string_view service, std::string_view account, std::string_view secret) override;
  int remove(std::string_view service, std::string_view account) override;

 private:
  std::mutex mutex_;
  std::filesystem::path file_;
};

class SecretServiceKeychain : public Keychain {
 public:
  // Entries carry `profile` as an attribute, so profiles never see each other's secrets.
  explicit SecretServiceKeychain(std::string profile) : profile_(std::move(profile)) {}
  static bool answers();
  Result find(std::string_view service, std::string_view account) override;
  int store(std::string_view service, std::string_view account, std::string_view secret) override;
  int remove(std::string_view service, std::string_view account) override;

 private:
  std::string profile_;
};

// A profile whose secrets are in a Secret Service that does not answer now: every call
// fails, so nothing is taken for missing and nothing is written elsewhere.
class UnavailableKeychain : public Keychain {
 public:
  explicit UnavailableKeychain(std::string problem = "the keyring is not running")
      : problem_(std::move(problem)) {}
  Result find(std::string_view, std::string_view) override {
    return {Failed, std::nullopt, problem_};
  }
  int store(std::string_view, std::string_view, std::string_view) override { return Failed; }
  int remove(std::string_view, std::string_view) override { return Failed; }

 private:
  std::string problem_;
};

}  // namespace qn
