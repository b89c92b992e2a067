#pragma once
// Service endpoints, product keys and the folders of one profile. A key is looked up in
// `--set key=value`, then OMBREL_<KEY>, then ombrel.conf in the config folder, then the
// built-in defaults, which point at a local ombrel-peer so a fresh machine works as is.
// Every key is one of the table in ConfigDefaults.h; values are checked against its type when
// they are read in, once, so a wrong one stops the program at start with its name.
#include <array>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ConfigDefaults.h"

namespace qn {

// An unknown key or a value of the wrong type, in --set, OMBREL_<KEY> or ombrel.conf, or an
// empty --profile; what() is one line naming it.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Config {
 public:
  static Config& shared();

  // Takes "--profile DIR" and "--set key=value" out of `args` and reloads the layers. Throws
  // ConfigError on a missing, repeated or empty DIR, a file in its place, a --set of a key
  // `reader` does not read, an unknown key or a malformed value in any layer (a --set of a
  // key outranks a wrong value below it), an ombrel.conf that cannot be read or is not a
  // regular file, or default folders with no home to be in.
  void initialize(std::vector<std::string>& args, SettingReader reader);
  // Rereads environment and file with explicit folders (tests use a temporary profile); an
  // empty `profileDir` is the default folders.
  // Throws ConfigError as initialize does.
  void useProfile(const std::filesystem::path& profileDir);

  // A key that is not in the table is a fault of the caller: it aborts in debug and sanitizer
  // builds and reads as not set otherwise.
  std::string get(std::string_view key) const;  // "" when not set and no default
  std::optional<std::string> find(std::string_view key) const;
  long long getInt(std::string_view key, long long fallback = 0) const;
  bool getFlag(std::string_view key) const;                 // a kFlag setting is "1"
  std::array<int, 2> getPorts(std::string_view key) const;  // a kPorts setting; {0, 0} unset
  // A command-line level override; tests use it too. Throws ConfigError as initialize does.
  void set(std::string key, std::string value);

  // "Documents": the store files, the tones file, temporary WAV files. Created 0700.
  std::filesystem::path dataDir() const;
  // The user defaults and ombrel.conf. Created 0700.
  std::filesystem::path configDir() const;
  // Where configDir() is, without making it.
  std::filesystem::path configPath() const;
  // The profile's folder (--profile), else the data folder; asking creates nothing.
  std::filesystem::path profilePath() const;
  // Bundle resources: dialing codes, localisation tables, tones.
  std::filesystem::path resourceDir() const;

 private:
  Config();
  // Reads OMBREL_<KEY> and ombrel.conf into env_ and file_.
  void loadLayers();
  // Where a profile's folder is, without creating it.
  std::filesystem::path folderPath(const char* inProfile, const char* xdgVar,
                                   const char* xdgFallback) const;
  std::filesystem::path profileFolder(const char* inProfile, const char* xdgVar,
                                      const char* xdgFallback) const;
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> overrides_, env_, file_;
  std::optional<std::filesystem::path> profile_;
  std::string program_;  // named in the errors' hints once initialize() knows it
};

// --help or -h anywhere on the command line. Each program answers it before it reads its
// settings, so a bad one never hides the usage.
bool askedForHelp(const std::vector<std::string>& args);

// $XDG_DATA_HOME and the like, when set to an absolute path; the base-directory rules make a
// relative one invalid, to be ignored.
std::optional<std::filesystem::path> xdgBaseDir(const char* var);

// $HOME, else the account's home in the password database (a service or a cron job may start
// a program without HOME). Nothing when neither names one: the default folders then have no
// place, and a folder every user shares, such as /tmp, is no place for a profile's secrets.
std::optional<std::filesystem::path> homeFolder();
// The start of the one line that says so; each program adds how to give it a place.
inline constexpr std::string_view kNoHomeFolder =
    "HOME is not set and the password database names no home folder for this account";

// mkdir -p with mode 0700 for the folders we create; a relative one is under the working
// folder.
void ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace qn
