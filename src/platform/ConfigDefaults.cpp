#include "platform/ConfigDefaults.h"

#include <cstdlib>

#include <fmt/format.h>

namespace qn {

std::filesystem::path localPeerDir() {
  if (const char* v = std::getenv("XDG_DATA_HOME"); v && *v)
    return std::filesystem::path(v) / "ombrel-peer";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home && *home ? home : "/tmp") / ".local/share/ombrel-peer";
}

const std::map<std::string, std::string, std::less<>>& builtInConfig() {
  static const std::map<std::string, std::string, std::less<>> defaults = {
      // Analytics: events are written locally, as JSON lines, under the data folder.
      {"analytics_tracking_id", "OMB-LOCAL-1"},
      {"analytics_sample_rate", "25"},
      // The service: a local ombrel-peer on loopback. The API is https only; the push host
      // is plain HTTP on a pair of ports (standing for the service's 995 and 80).
      {"api_base", fmt::format("https://127.0.0.1:{}/QuarnelServer/", kPeerApiPort)},
      {"push_host", "127.0.0.1"},
      {"push_ports", fmt::format("{},{}", kPeerPushPorts[0], kPeerPushPorts[1])},
      // "1" lets api_base be plain http: only for a test service, as account forms carry
      // secrets.
      {"insecure_testing", "0"},
      {"asset_base", fmt::format("https://127.0.0.1:{}/assets/", kPeerApiPort)},
      {"web_base", fmt::format("https://127.0.0.1:{}/web/", kPeerApiPort)},
      {"export_base", fmt::format("https://127.0.0.1:{}/export/", kPeerApiPort)},
      // An extra CA trusted besides the system's: the one the local peer generates.
      {"ca_file", (localPeerDir() / "ca.pem").string()},
      // The six characters every account password starts with (the server's salt follows).
      // Kept out of the code so a build or a deployment can set its own.
      {"account_fixed_text", "Lq7#vR"},
      // Named in the alert shown when the store cannot be written.
      {"support_email", "support@ombrel.example"},
      // "1" when the desktop has a handler that sends sms: addresses itself.
      {"sms_handler", "0"},
      // The position a location request answers, "lat,lon[,accuracy m]"; empty: none known.
      {"location_fix", ""},
      // The map's tile server, "https://HOST/{z}/{x}/{y}.png"; empty: a plain grid, so the
      // area a user looks at goes to nobody unless they choose a server.
      {"map_tile_url", ""},
      // The social networks: the local peer stands in for Facebook's Graph and login dialog
      // and for Twitter's OAuth and REST API. A deployment sets its own identifiers and keys.
      {"facebook_app_id", "100000000001"},
      {"facebook_graph_base", fmt::format("https://127.0.0.1:{}/graph/", kPeerApiPort)},
      {"facebook_dialog_base", fmt::format("https://127.0.0.1:{}/facebook/dialog/", kPeerApiPort)},
      {"twitter_api_base", fmt::format("https://127.0.0.1:{}/twitter/", kPeerApiPort)},
      {"twitter_consumer_key", "OmbrelLocalConsumerKey"},
      {"twitter_consumer_secret", "OmbrelLocalConsumerSecretForThePeerOnly01"},
      // Where Twitter's sign-in sends the browser back: the app's own URL scheme.
      {"twitter_callback_url", "ombrel://oauth/twitter"},
      // The desktop app's sound devices: "portaudio", or "null" for none (silence in,
      // nothing out, on the real clock; also what it falls back to without a sound card).
      {"audio_backend", "portaudio"},
      // Banner ads: the ad server's base URL (https; empty: no ads, nothing is asked for)
      // and the ad unit it is asked for.
      {"ad_server", ""},
      {"ad_unit", "ombrel-main-banner"},
  };
  return defaults;
}

}  // namespace qn

namespace qn {

std::string settingsUsage() {
  std::string text =
      "settings (--set key=value, else OMBREL_<KEY>, else ombrel.conf in the config folder,\n"
      "else the default):\n";
  for (const auto& [key, value] : builtInConfig())
    text += fmt::format("  {:<22} {}\n", key, value.empty() ? "(empty)" : value);
  text +=
      "  keychain               \"file\": a 0600 file in the profile; else the desktop's "
      "Secret Service\n"
      "  addressbook_dir        vCard folder (default: Contacts in the data folder)\n"
      "  resource_dir           tones, tables and dialing codes (default: src/resources of the\n"
      "                         source tree it was built from)\n"
      "  rating_url             the page the rating prompt's \"Rate\" opens (default: none)\n";
  return text;
}

}  // namespace qn
