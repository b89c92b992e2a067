#pragma once
// Service endpoints, product keys and the folders of one profile. A key is looked up in
// `--set key=value`, then OMBREL_<KEY>, then ombrel.conf in the config folder, then the
// built-in defaults, which point at a local ombrel-peer so a fresh machine works as is.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class Config {
 public:
  static Config& shared();

  // Takes "--profile DIR" and "--set key=value" out of `args` and reloads the layers.
  void initialize(std::vector<std::string>& args);
  // Rereads environment and file with explicit folders (tests use a temporary profile).
  void useProfile(const std::filesystem::path& profileDir);

  std::string get(std::string_view key) const;  // "" when unknown
  std::optional<std::string> find(std::string_view key) const;
  long long getInt(std::string_view key, long long fallback = 0) const;
  // A command-line level override; tests use it too.
  void set(std::string key, std::string value);

  // "Documents": the store files, the tones file, temporary WAV files. Created 0700.
  std::filesystem::path dataDir() const;
  // The user defaults and ombrel.conf. Created 0700.
  std::filesystem::path configDir() const;
  // Bundle resources: dialing codes, localisation tables, tones.
  std::filesystem::path resourceDir() const;

 private:
  Config();
  void loadFile();
  std::filesystem::path profileFolder(const char* inProfile, const char* xdgVar,
                                      const char* xdgFallback) const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> overrides_, file_;
  std::optional<std::filesystem::path> profile_;
};

// mkdir -p with mode 0700 for the folders we create.
void ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace qn
