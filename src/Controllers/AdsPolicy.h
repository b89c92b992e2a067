#pragma once
// Whether banner ads may be shown now, and with which settings: the remote settings' entry
// for this installation's group of users ("ads.N", else "ads.default"), the install date,
// the last invitation sent, whether a message was ever received and played, and whether a
// screen reader is on. What the rules read from the world comes in through AdsEnvironment,
// so tests give their own clock, draws and screen reader. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Classes/UserDefaultsKeys.h"
#include "platform/Value.h"

namespace qn {

class UserDefaults;

struct AdsEnvironment {
  UserDefaults* defaults = nullptr;  // not owned
  std::function<Date()> now;
  // Uniform random bits; the rules use the low eight.
  std::function<std::uint32_t()> random;
  std::function<bool()> screenReaderActive;
  // When the data folder was made: the install date of a first run.
  std::function<std::optional<Date>()> dataFolderCreated;
  std::function<std::optional<std::string>()> accountName;

  // The real ones: standard defaults, the wall clock, a generator seeded once per process,
  // the application's screen-reader flag, the data folder's birth time, the account's name.
  static AdsEnvironment system();
};

class AdsPolicy {
 public:
  static constexpr int kDefaultLongRefreshSecs = 20, kDefaultShortRefreshSecs = 5;

  explicit AdsPolicy(AdsEnvironment environment);
  // The process's own, on the system environment.
  static AdsPolicy& shared();

  bool shouldEnableAds();
  // This installation's ad settings, or nothing. Once found, kept for the process.
  std::optional<Dictionary> myAdSettings();
  // The settings' key for this account name: "ads.<low 3 bits of its first UTF-16 unit>",
  // "ads.999" without a name.
  static std::string settingsKeyForName(const std::optional<std::string>& name);
  // The delays before a banner is enabled: after activation and a cancelled playback (long),
  // after a recording and a played message (short).
  int longRefreshSecs();
  int shortRefreshSecs();
  // The stored install date; stored first from the data folder's birth (else now).
  Date installDate();

 private:
  int refreshSecs(std::string_view key, int fallback);
  AdsEnvironment env_;
  std::optional<Dictionary> settings_;
};

}  // namespace qn
