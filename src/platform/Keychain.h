#pragma once
// Secrets by service and account. The Secret Service (libsecret) keeps them when one answers
// on the session bus; otherwise a 0600 property-list file in the config folder does. Values
// are never logged.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

class Keychain {
 public:
  enum Status { Ok = 0, NotFound = -25300, Failed = -25293 };
  struct Result {
    int status = NotFound;
    std::optional<std::string> value;
  };

  virtual ~Keychain() = default;
  virtual Result find(std::string_view service, std::string_view account) = 0;
  // Adds or replaces.
  virtual int store(std::string_view service, std::string_view account,
                    std::string_view secret) = 0;
  virtual int remove(std::string_view service, std::string_view account) = 0;

  static Keychain& shared();
  static void setShared(std::shared_ptr<Keychain> keychain);
  // The Secret Service when it answers, else the file in the profile's config folder.
  static std::shared_ptr<Keychain> makeDefault();
};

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
  // Nothing when no Secret Service answers.
  static std::shared_ptr<SecretServiceKeychain> connect();
  Result find(std::string_view service, std::string_view account) override;
  int store(std::string_view service, std::string_view account, std::string_view secret) override;
  int remove(std::string_view service, std::string_view account) override;
};

}  // namespace qn
