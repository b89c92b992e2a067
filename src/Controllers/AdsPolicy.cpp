/*
 * Implements the ad rules over an AdsEnvironment. shouldEnableAds checks, in order, the install
 * date, a debug override, this group's remote settings, a random draw, the invitation and install
 * waiting periods, a received message and the screen reader, and stops at the first no. Settings
 * come from the remote dictionary under the account's group key, else "ads.default", and are kept
 * once found. The system environment wires in the real defaults, clock, generator, screen reader,
 * data-folder birth time and account name.
 */
#include "Controllers/AdsPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <random>

#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/UnresolvedContactViewController.h"
#include "Operations/GetSettingsOperation.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr double kSecondsPerDay = 86'400;

// The first UTF-16 code unit of a UTF-8 text (a lead surrogate for characters beyond the
// basic plane); a malformed start counts as its first byte.
std::uint32_t firstUtf16Unit(const std::string& s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  // Sequence length from the lead byte: 1 for ASCII, 2 to 4 for valid leads, 0 for continuation or
  // invalid bytes.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 1 || length == 0 || s.size() < length) return lead;
  // Keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 or 4; e.g. "é"
  // (C3 A9) gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  std::uint32_t cp = lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return lead;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  // Characters above U+FFFF yield their lead surrogate, the unit that UTF-16 text would start
  // with.
  return cp > 0xFFFF ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
}

std::optional<Date> birthTime(const std::filesystem::path& folder) {
  struct statx st {};
  // A file system that reports no birth time gives nothing, and installDate then falls back to
  // now.
  if (statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
    return std::nullopt;
  return Date{static_cast<double>(st.stx_btime.tv_sec) + st.stx_btime.tv_nsec / 1e9};
}

std::optional<Date> dateForKey(UserDefaults& defaults, std::string_view key) {
  auto v = defaults.objectForKey(key);
  if (v && v->date()) return *v->date();
  return std::nullopt;
}

double number(const Dictionary& d, std::string_view key) {
  auto it = d.find(key);
  return it == d.end() ? 0 : it->second.doubleValue();
}
}  // namespace

AdsEnvironment AdsEnvironment::system() {
  AdsEnvironment env;
  env.defaults = &UserDefaults::standard();
  env.now = [] { return Date::now(); };
  // Seeded per process: each check is a fresh draw, not the same sequence on every launch.
  env.random = [engine = std::make_shared<std::mt19937>(std::random_device{}())] {
    return static_cast<std::uint32_t>((*engine)());
  };
  env.screenReaderActive = [] { return Application::shared().isVoiceOverRunning(); };
  env.dataFolderCreated = [] { return birthTime(Config::shared().dataDir()); };
  env.accountName = [] { return NetworkClient::username(); };
  return env;
}

AdsPolicy::AdsPolicy(AdsEnvironment environment) : env_(std::move(environment)) {}

AdsPolicy& AdsPolicy::shared() {
  static AdsPolicy policy(AdsEnvironment::system());
  return policy;
}

std::string AdsPolicy::settingsKeyForName(const std::optional<std::string>& name) {
  // An empty name is no name: it has no first character to take the bits of.
  if (!name || name->empty()) return "ads.999";
  // e.g. "Al" starts with 0x41, whose low three bits give "ads.1"; named accounts fall into ads.0
  // to ads.7.
  return "ads." + std::to_string(firstUtf16Unit(*name) & 7);
}

std::optional<Dictionary> AdsPolicy::myAdSettings() {
  // Only a found entry is cached; while none is found, each call reads the defaults again, so
  // settings that arrive later are picked up.
  if (settings_) return settings_;
  auto remote = env_.defaults->dictionaryForKey(kRemoteSettingsKey);
  if (!remote) return std::nullopt;
  // The group's entry wins over the default; an entry that is not a dictionary is skipped.
  for (const std::string& key :
       {settingsKeyForName(env_.accountName()), std::string("ads.default")})
    if (auto it = remote->find(key); it != remote->end() && it->second.dictionary()) {
      settings_ = *it->second.dictionary();
      return settings_;
    }
  return std::nullopt;
}

int AdsPolicy::refreshSecs(std::string_view key, int fallback) {
  auto settings = myAdSettings();
  const auto secs = settings ? static_cast<int>(number(*settings, key)) : 0;
  // A missing, zero or negative value falls back; e.g. delayLong 0 gives 20.
  return secs > 0 ? secs : fallback;
}

int AdsPolicy::longRefreshSecs() {
  return refreshSecs("delayLong", kDefaultLongRefreshSecs);
}

int AdsPolicy::shortRefreshSecs() {
  return refreshSecs("delayShort", kDefaultShortRefreshSecs);
}

Date AdsPolicy::installDate() {
  if (auto stored = dateForKey(*env_.defaults, kInstallTimeKey)) return *stored;
  // Stored on the first call, so every later call returns that same date.
  const Date installed = env_.dataFolderCreated().value_or(env_.now());
  env_.defaults->setObject(kInstallTimeKey, Value(installed));
  log("Install date = {:.0f}", installed.secondsSince1970);
  return installed;
}

bool AdsPolicy::shouldEnableAds() {
  auto& defaults = *env_.defaults;
  // Read first, so the install date is stored even when the debug override answers.
  const Date installed = installDate();
  if (defaults.boolForKey(kDebugForceAdsKey)) return true;

  const auto settings = myAdSettings().value_or(Dictionary{});
  const auto primary = static_cast<long long>(number(settings, "primary"));
  // primary is a share out of 256: the draw r runs from 0 to 255 and passes when r ≤ primary; e.g.
  // primary 64 enables on 65 of 256 checks, 255 or more always, 0 never.
  if (primary == 0) return false;
  const auto r = static_cast<long long>(env_.random() & 0xFF);
  if (primary < r) return false;

  const double now = env_.now().secondsSince1970;
  const double afterInvite = number(settings, "daysAfterInvite");
  // A zero or missing waiting period means no wait; without a stored invitation this check passes.
  if (afterInvite > 0)
    if (auto invited = dateForKey(defaults, kLastInvitationSentKey);
        invited && now - invited->secondsSince1970 < afterInvite * kSecondsPerDay)
      return false;
  const double afterInstall = number(settings, "daysAfterInstall");
  if (afterInstall > 0 && now - installed.secondsSince1970 < afterInstall * kSecondsPerDay)
    return false;

  // Ads wait until a message has been received and stay off while a screen reader runs.
  if (!defaults.boolForKey(kReceivedMessageKey) || env_.screenReaderActive()) return false;
  log("Ads enabled");
  return true;
}

}  // namespace qn
