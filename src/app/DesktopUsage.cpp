#include "app/DesktopUsage.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "app/RestartAfterErrors.h"
#include "platform/ConfigDefaults.h"
#include "qt/LaunchURL.h"

namespace qn {

DesktopArguments parseDesktopArguments(const std::vector<std::string>& args) {
  const auto mistake = [](const std::string& what) {
    return DesktopUsageMistake(what + " (ombrel --help shows the usage)");
  };
  DesktopArguments parsed;
  bool screenshot = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--screenshot") {
      if (i + 1 == args.size() || args[i + 1].empty()) throw mistake("--screenshot needs a FILE");
      if (screenshot) throw mistake("--screenshot is given more than once");
      screenshot = true;
      parsed.screenshot = args[++i];
    } else if (a == kStartMinimizedOption) {
      parsed.minimized = true;
    } else if (a.starts_with("-")) {
      throw mistake("unknown option " + a);
    } else if (qt::isLaunchURL(a)) {
      parsed.urls.push_back(a);
    } else {
      throw mistake(fmt::format("\"{}\" is neither an option nor a link to open", a));
    }
  }
  return parsed;
}

bool hasGraphicalSession() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(variable); v && *v) return true;
  return false;
}

void printDesktopUsage() {
  fmt::print(
      "usage: ombrel [--profile DIR] [--set key=value]... [--screenshot FILE] [URL]\n"
      "The desktop app: hold the talk button (mouse or space bar), speak, release.\n"
      "A second start with the same profile hands its URL to the running app and ends.\n"
      "options:\n"
      "  --profile DIR      keep this user's data and settings under DIR (or OMBREL_PROFILE;\n"
      "                     default: $XDG_DATA_HOME/ombrel and $XDG_CONFIG_HOME/ombrel)\n"
      "  --set key=value    a setting for this run (see below)\n"
      "  --screenshot FILE  save what the window shows, once it is up, into FILE (PNG)\n"
      "  --help             this text\n"
      "  URL                a link of the app's own scheme to open\n"
      "{}"
      "  audio_backend=null runs without a sound card.\n",
      settingsUsage(SettingReader::kDesktop,
                    {{"keychain", "secret-service (file when none answers)"}}));
}

}  // namespace qn
