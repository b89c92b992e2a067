#pragma once
// The settings: one table of every key with its type, its built-in default and one line of
// help. Each owner adds its keys here; the defaults meet the local ombrel-peer's own.
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

enum class SettingType {
  kText,
  kFlag,    // "0" or "1"
  kPorts,   // two ports, "995,80"
  kRange,   // a whole number from `low` to `high`
  kChoice,  // one of `choices`
  kUrl,     // an http or https URL with a host
};

// The programs that read the settings; each lists in its --help those it reads.
enum class SettingReader { kDesktop, kHeadless };
// The program's name on the command line: "ombrel" or "ombrel-cli".
std::string_view programName(SettingReader reader);

struct Setting {
  std::string key;
  SettingType type;
  std::optional<std::string> defaultValue;  // none: the owner decides when it is not set
  std::string help;
  std::optional<SettingReader> onlyFor;   // none: every program reads it
  std::vector<std::string> choices = {};  // kChoice
  long long low = 0, high = 0;            // kRange
};

const std::vector<Setting>& settingsTable();
bool reads(SettingReader reader, const Setting& setting);
// Null for a key that is not a setting.
const Setting* findSetting(std::string_view key);
// Empty when `value` suits the setting's type, else why not ("not a whole number").
std::string settingValueProblem(const Setting& setting, std::string_view value);

// Where a local ombrel-peer keeps its state and writes its test CA ("ca.pem"):
// $XDG_DATA_HOME/ombrel-peer, else ~/.local/share/ombrel-peer; nothing without a home
// (homeFolder). The client's default "ca_file" points there, so the two meet with no
// configuration.
std::optional<std::filesystem::path> localPeerDir();

// The local peer's default ports, shared by the peer and the client's defaults.
inline constexpr int kPeerApiPort = 8443;
inline constexpr int kPeerPushPorts[2] = {8995, 8080};

// A program's own default for a setting that has none built in.
struct OwnDefault {
  std::string_view key, value;
};

// The settings `reader` reads, for its --help: each key with its default (the program's own
// where it has one) and its help, and how to set one.
std::string settingsUsage(SettingReader reader, std::initializer_list<OwnDefault> own = {});
// The same over another table (tests).
std::string settingsUsage(const std::vector<Setting>& table, SettingReader reader,
                          std::initializer_list<OwnDefault> own);

}  // namespace qn
