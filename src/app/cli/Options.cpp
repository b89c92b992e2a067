#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "app/cli/Commands.h"
#include "platform/ConfigDefaults.h"

namespace qn::cli {

namespace {
bool parseInt(const std::string& text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}
}  // namespace

void printUsage(std::FILE* to) {
  fmt::print(to,
             "usage: ombrel-cli [--profile DIR] [--set key=value]... [--yes] [--verbose] COMMAND\n"
             "commands:\n"
             "  setup --name NAME [--address ADDR]... [--timeout S]\n"
             "      accept the terms, make the account and register the own contact (ADDR such\n"
             "      as email:me@example.org); prints the account name\n"
             "  send --to RECIPIENT [--timeout S] FILE.wav\n"
             "      speak FILE into the microphone with the talk button held; RECIPIENT is a\n"
             "      user ID or an address such as email:bob@example.org; prints the message ID\n"
             "  receive --out DIR [--count N] [--timeout S]\n"
             "      play N messages (default 1) as they arrive, each into DIR/<ID>.wav; prints\n"
             "      ID, file, playback start (ms since 1970) and first sample played\n"
             "      (microseconds since 1970) per message\n"
             "  status\n"
             "      account, registration, conversations with their unplayed counts\n"
             "options:\n"
             "  --profile DIR    keep this user's data and settings under DIR (or OMBREL_PROFILE;\n"
             "                   default: $XDG_DATA_HOME/ombrel and $XDG_CONFIG_HOME/ombrel)\n"
             "  --set key=value  a setting for this run (see below)\n"
             "  --timeout S      how long setup, send and receive wait, in seconds (default {})\n"
             "  --yes            answer confirmations with yes (else they are refused)\n"
             "  --verbose        the application's log on standard error (else it goes to\n"
             "                   {} in the data folder)\n"
             "  --help           this text\n"
             "{}"
             "exit status: 0 done, 1 failed (the reason on standard error), 2 usage error\n",
             Options{}.timeoutSeconds, kLogFileName, settingsUsage());
}

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    bool ok = true;
    if (a == "--help" || a == "-h") {
      o.help = true;
      return o;
    } else if (a == "--yes") {
      o.confirm = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--name") {
      ok = static_cast<bool>(v = value());
      if (ok) o.name = *v;
    } else if (a == "--address") {
      ok = static_cast<bool>(v = value());
      if (ok) o.addresses.push_back(*v);
    } else if (a == "--to") {
      ok = static_cast<bool>(v = value());
      if (ok) o.to = *v;
    } else if (a == "--out") {
      ok = static_cast<bool>(v = value());
      if (ok) o.out = *v;
    } else if (a == "--count") {
      ok = (v = value()) && parseInt(*v, o.count) && o.count > 0;
    } else if (a == "--timeout") {
      ok = (v = value()) && parseInt(*v, o.timeoutSeconds) && o.timeoutSeconds > 0;
    } else if (!a.starts_with("--") && o.command.empty()) {
      o.command = a;
    } else if (!a.starts_with("--") && o.command == "send" && o.file.empty()) {
      o.file = a;
    } else {
      ok = false;
    }
    if (!ok) {
      fmt::print(stderr, "ombrel-cli: bad or incomplete option \"{}\"\n", a);
      return std::nullopt;
    }
  }
  const bool complete = (o.command == "setup" && !o.name.empty()) ||
                        (o.command == "send" && !o.to.empty() && !o.file.empty()) ||
                        (o.command == "receive" && !o.out.empty()) || o.command == "status";
  if (!complete) {
    printUsage(stderr);
    return std::nullopt;
  }
  return o;
}

}  // namespace qn::cli
