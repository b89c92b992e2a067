/*
 * Holds the settings table and the checks that go with it: settingsTable builds every key once,
 * findSetting looks one up by name, settingValueProblem tests a text value against the key's type,
 * and settingsUsage turns the keys a program reads into its --help text. Defaults that point at
 * the local peer are formed from kPeerApiPort, kPeerPushPorts and localPeerDir, so the client and
 * the peer agree without configuration.
 */
#include "platform/ConfigDefaults.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/Config.h"
#include "platform/http/Origin.h"

namespace qn {

// Tries an absolute $XDG_DATA_HOME first, then the home folder; for example HOME=/home/u with no
// XDG_DATA_HOME gives /home/u/.local/share/ombrel-peer.
std::optional<std::filesystem::path> localPeerDir() {
  if (auto dir = xdgBaseDir("XDG_DATA_HOME")) return *dir / "ombrel-peer";
  if (auto home = homeFolder()) return *home / ".local/share/ombrel-peer";
  return std::nullopt;
}

namespace {
std::string peerUrl(std::string_view path) {
  return fmt::format("https://127.0.0.1:{}/{}", kPeerApiPort, path);
}
}  // namespace

const std::vector<Setting>& settingsTable() {
  using T = SettingType;
  // Passed as the fifth positional field, onlyFor, to keep a key out of ombrel-cli's reads and
  // help text.
  constexpr std::optional<SettingReader> kDesktopOnly = SettingReader::kDesktop;
  // Built once, on the first call, as a function-local static, so the ca_file default reflects
  // XDG_DATA_HOME and HOME as they were then; later changes to them do not alter it.
  static const std::vector<Setting> table = {
      // Analytics: events are written locally, as JSON lines, under the data folder.
      {"analytics_tracking_id", T::kText, "OMB-LOCAL-1", "the analytics account events carry"},
      {.key = "analytics_sample_rate",
       .type = T::kRange,
       .defaultValue = "25",
       .help = "percent of installs that record analytics, 0 to 100",
       .low = 0,
       .high = 100},
      // The service: a local ombrel-peer on loopback. The API is https only; the push host
      // is plain HTTP on a pair of ports (standing for the service's 995 and 80).
      {"api_base", T::kUrl, peerUrl("QuarnelServer/"), "the service's API"},
      {"push_host", T::kText, "127.0.0.1", "the host of the message poll"},
      {"push_ports", T::kPorts, fmt::format("{},{}", kPeerPushPorts[0], kPeerPushPorts[1]),
       "the poll's two ports, tried in turn"},
      // Account forms carry secrets: plain http only for a test service.
      {"insecure_testing", T::kFlag, "0", "1: api_base may be plain http (test services only)"},
      {"asset_base", T::kUrl, peerUrl("assets/"), "where message audio is fetched"},
      {"web_base", T::kUrl, peerUrl("web/"), "the service's web pages", kDesktopOnly},
      {"export_base", T::kUrl, peerUrl("export/"), "where exported messages are shared from",
       kDesktopOnly},
      // Without a home there is no peer's folder to trust a CA from.
      {"ca_file", T::kText, localPeerDir() ? (*localPeerDir() / "ca.pem").string() : "",
       "an extra CA trusted besides the system's (empty: none)"},
      // Kept out of the code so a build or a deployment can set its own.
      {"account_fixed_text", T::kText, "Lq7#vR",
       "the six characters every account password starts with"},
      {"support_email", T::kText, "support@ombrel.example",
       "named in the alert shown when the store cannot be written"},
      {"sms_handler", T::kFlag, "0", "1: the desktop has a handler that sends sms: addresses",
       kDesktopOnly},
      {"location_fix", T::kText, "",
       "a fixed position, lat,lon[,acc m], used instead of the desktop's location service",
       kDesktopOnly},
      // The local peer stands in for Facebook's Graph and login dialog and for Twitter's
      // OAuth and REST API. A deployment sets its own identifiers and keys.
      {"facebook_app_id", T::kText, OMBREL_FACEBOOK_APP_ID, "Facebook application ID",
       kDesktopOnly},
      {"facebook_graph_base", T::kUrl, peerUrl("graph/"), "Facebook's Graph API", kDesktopOnly},
      {"facebook_dialog_base", T::kUrl, peerUrl("facebook/dialog/"), "Facebook's login dialog",
       kDesktopOnly},
      {"twitter_api_base", T::kUrl, peerUrl("twitter/"), "Twitter's OAuth and REST API",
       kDesktopOnly},
      {"twitter_consumer_key", T::kText, "OmbrelLocalConsumerKey", "Twitter consumer key",
       kDesktopOnly},
      {"twitter_consumer_secret", T::kText, "OmbrelLocalConsumerSecretForThePeerOnly01",
       "Twitter consumer secret", kDesktopOnly},
      {"twitter_callback_url", T::kText, "ombrel://oauth/twitter",
       "where Twitter's sign-in sends the browser back", kDesktopOnly},
      // OpenStreetMap's tiles, used as its tile policy asks: named agent, credit, disk cache.
      {"map_tile_url", T::kText, "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
       "the map's tile server, https://HOST/{z}/{x}/{y}.png (empty: no tiles, a plain grid)",
       kDesktopOnly},
      {"map_tile_attribution", T::kText, "\u00a9 OpenStreetMap contributors",
       "the credit drawn on the map for its tiles", kDesktopOnly},
      {"ad_server", T::kText, "", "the banner ads' server, https (empty: no ads, nothing asked)",
       kDesktopOnly},
      {"ad_unit", T::kText, "ombrel-main-banner", "the ad unit the banner asks for", kDesktopOnly},
      {.key = "audio_backend",
       .type = T::kChoice,
       .defaultValue = "portaudio",
       .help = "the desktop's sound: portaudio, null (silence in, nothing out) or virtual "
               "(devices a script drives)",
       .onlyFor = SettingReader::kDesktop,
       .choices = {"portaudio", "null", "virtual"}},
      // No built-in value: their owners decide.
      {.key = "keychain",
       .type = T::kChoice,
       .defaultValue = std::nullopt,
       .help = "where a new profile keeps its secrets: file (0600) or secret-service (the keyring)",
       .choices = {"secret-service", "file"}},
      {"addressbook_dir", T::kText, std::nullopt,
       "vCard folder (default: Contacts in the data folder)"},
      {"resource_dir", T::kText, std::nullopt,
       "tones, tables and dialing codes (default: src/resources of the source tree)"},
      {"rating_url", T::kText, std::nullopt, "the page the rating prompt's \"Rate\" opens"},
  };
  return table;
}

// Scans in table order and returns the first entry whose key matches exactly; the pointer stays
// valid for the program's life because the table is static.
const Setting* findSetting(std::string_view key) {
  for (const auto& setting : settingsTable())
    if (setting.key == key) return &setting;
  return nullptr;
}

namespace {
// std::from_chars takes an optional leading minus but no plus sign or spaces, and the end check
// rejects trailing text: "12a" and "" fail, as does a number too large for long long, which
// reports out of range.
bool wholeNumber(std::string_view text, long long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::string settingValueProblem(const Setting& setting, std::string_view value) {
  long long n = 0;
  switch (setting.type) {
    case SettingType::kText:
      return "";
    // With low 0 and high 100, "25" passes, while "101" or "-1" return the message naming 0 to
    // 100.
    case SettingType::kRange:
      return wholeNumber(value, n) && n >= setting.low && n <= setting.high
                 ? ""
                 : fmt::format("not a whole number from {} to {}", setting.low, setting.high);
    // Matching is exact and case-sensitive, so "Null" fails for audio_backend, and the message
    // lists the allowed values joined by commas.
    case SettingType::kChoice:
      return std::find(setting.choices.begin(), setting.choices.end(), value) !=
                     setting.choices.end()
                 ? ""
                 : fmt::format("not one of {}", fmt::join(setting.choices, ", "));
    // Only the scheme is checked here, after http::originOf has accepted the text; any other
    // scheme, or text it rejects, fails.
    case SettingType::kUrl: {
      const auto origin = http::originOf(value);
      return origin && (origin->scheme == "https" || origin->scheme == "http")
                 ? ""
                 : "not an http or https URL";
    }
    case SettingType::kFlag:
      return value == "0" || value == "1" ? "" : "not 0 or 1";
    // Splits at the first comma and needs both halves to be whole numbers from 1 to 65535:
    // "995,80" passes, while "995", "0,80", "995, 80" and "995,80,1" fail, the last because the
    // second half is "80,1".
    case SettingType::kPorts: {
      auto comma = value.find(',');
      long long a = 0, b = 0;
      bool ok = comma != std::string_view::npos && wholeNumber(value.substr(0, comma), a) &&
                wholeNumber(value.substr(comma + 1), b) && a > 0 && a < 65536 && b > 0 && b < 65536;
      return ok ? "" : "not two ports such as 995,80";
    }
  }
  // Reached only for a value outside the enum, which is treated as having no problem.
  return "";
}

std::string_view programName(SettingReader reader) {
  return reader == SettingReader::kDesktop ? "ombrel" : "ombrel-cli";
}

// A setting with no onlyFor is read by both programs; one marked kDesktop is left out of the
// headless program.
bool reads(SettingReader reader, const Setting& setting) {
  return !setting.onlyFor || *setting.onlyFor == reader;
}

std::string settingsUsage(SettingReader reader, std::initializer_list<OwnDefault> own) {
  return settingsUsage(settingsTable(), reader, own);
}

std::string settingsUsage(const std::vector<Setting>& table, SettingReader reader,
                          std::initializer_list<OwnDefault> own) {
  std::string text =
      "settings (--set key=value, else OMBREL_<KEY>, else ombrel.conf in the config folder,\n"
      "else the default):\n";
  // Each key gets a help line with its name padded to 23 columns, then, when it has a default, a
  // second line under it; an empty default prints as (empty), and a key with no default at all
  // gets no second line.
  for (const auto& s : table) {
    if (!reads(reader, s)) continue;
    text += fmt::format("  {:<23} {}\n", s.key, s.help);
    auto value = s.defaultValue;
    // A program's own default replaces the built-in one, and when `own` repeats a key the last one
    // wins; for example {"keychain", "file"} makes keychain print default: file.
    for (const auto& d : own)
      if (d.key == s.key) value = std::string(d.value);
    if (value)
      text += fmt::format("  {:<23} default: {}\n", "", value->empty() ? "(empty)" : *value);
  }
  return text;
}

}  // namespace qn
