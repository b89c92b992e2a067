/*
 * Handles the desktop command line. parseDesktopArguments() turns the arguments into
 * DesktopArguments, or throws DesktopUsageMistake with a hint to use --help. hasGraphicalSession()
 * checks the environment for a display, and printDesktopUsage() prints the help text with the
 * desktop settings table.
 */
#include "app/DesktopUsage.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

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
  // --screenshot uses up the next argument, so `i` moves past it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--screenshot") {
      // "--screenshot" as the last argument, or followed by an empty string, is rejected.
      if (i + 1 == args.size() || args[i + 1].empty()) throw mistake("--screenshot needs a FILE");
      if (screenshot) throw mistake("--screenshot is given more than once");
      screenshot = true;
      parsed.screenshot = args[++i];
      // Said now, not in the log once the window is up.
      const std::filesystem::path file(parsed.screenshot);
      // "shot.png" is checked in "." and "/tmp/a.png" in "/tmp". The folder needs write and search
      // permission, while the file itself is not checked.
      const auto folder = file.has_parent_path() ? file.parent_path() : ".";
      std::error_code ec;
      if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK | X_OK) != 0)
        throw mistake(fmt::format("--screenshot {}: the folder {} is not one that can be written",
                                  parsed.screenshot, folder.string()));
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

// A variable that is set but empty counts as absent.
bool hasGraphicalSession() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(variable); v && *v) return true;
  return false;
}

void printDesktopUsage() {
  // The {} placeholder takes the desktop settings lines, with the keychain entry described as
  // given below.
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
