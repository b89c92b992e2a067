/*
 * Turns the headless front end's arguments into Options in one pass, then checks them against the
 * chosen command. parse takes option values from the following argument and checks addresses,
 * recipients and numbers as they come. It also collects the command options so they can be matched
 * against the command's row once the command is known. Every mistake is a UsageMistake, which
 * parseOptions turns into one line on standard error and an empty result.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>

#include "Classes/ContactUtils.h"
#include "app/cli/Commands.h"
#include "platform/ConfigDefaults.h"

namespace qn::cli {

namespace {

// A mistake on the command line, said in one line.
class UsageMistake : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row per command, with the options it accepts; parse refuses any other given option for that
// command.
struct Command {
  std::string_view name;
  std::vector<std::string_view> takes;  // besides --yes, --verbose and --help
};

const Command kCommands[] = {
    {"setup", {"--name", "--address", "--timeout"}},
    {"send", {"--to", "--timeout"}},
    {"receive", {"--out", "--count", "--timeout"}},
    {"status", {}},
};

const Command* findCommand(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

bool blank(unsigned char c) {
  // Control characters count as blanks too, so a pasted tab at an edge is trimmed and one inside a
  // --to ID is refused.
  return std::isspace(c) || std::iscntrl(c);
}

// Without the blanks at either end, as the New Contact screen takes its fields (a pasted
// address often brings one).
std::string trimmed(const std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  // base() turns the reverse iterator into the position just past the last non-blank. On an
  // all-blank text it is begin() while first is end(), so the result is empty.
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  return first < last ? std::string(first, last) : std::string();
}

// The text after `scheme` ("email:"), written in any case, or nothing.
std::optional<std::string> afterScheme(const std::string& text, std::string_view scheme) {
  // Each character is lower-cased and compared with the lower-case scheme, so "EMAIL:" and
  // "Email:" match "email:"; the text that follows keeps its case.
  if (text.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return std::nullopt;
  return text.substr(scheme.size());
}

// An e-mail or phone address checked and normalised as the New Contact screen does its
// fields, so that it is the form setup stores and other users look up: one rule for setup's
// --address and send's --to. Nothing when the text is not an e-mail or phone address, or not
// a usable one (`isAddress` tells which).
std::optional<std::string> normalisedAddress(const std::string& given, bool* isAddress) {
  const std::string text = trimmed(given);
  Person person;
  // A text with neither scheme leaves both lists empty, so isAddress comes out false.
  if (auto email = afterScheme(text, "email:")) person.emails = {trimmed(*email)};
  if (auto phone = afterScheme(text, "tel:")) person.phones = {trimmed(*phone)};
  *isAddress = !person.emails.empty() || !person.phones.empty();
  const auto addresses =
      ContactUtils::newContactForPerson(person).addresses.value_or(std::vector<std::string>{});
  if (addresses.size() != 1 || ContactUtils::isBadAddress(addresses[0])) return std::nullopt;
  return addresses[0];
}

std::string ownAddress(const std::string& text) {
  bool isAddress = false;
  // A text without a scheme and an unusable e-mail or phone address both end in this refusal.
  if (auto address = normalisedAddress(text, &isAddress)) return *address;
  // Quoted with its control characters written out: the refusal stays one line.
  throw UsageMistake(fmt::format(
      "--address takes email:USER@DOMAIN or tel:NUMBER with its area code, not {:?}", text));
}

// A user ID, or an address: an e-mail or phone one in the form setup stores it, another kind
// (twitter:@NAME, fb://profile/ID) as it stands.
std::string recipient(const std::string& text) {
  bool isAddress = false;
  if (auto address = normalisedAddress(text, &isAddress)) return *address;
  const std::string id = trimmed(text);
  // Only a text without an e-mail or phone scheme may be taken as an ID, so a failing "email:..."
  // is refused rather than taken as one. An ID must not be empty, start with a dash or hold a
  // blank: "alice" passes, while "-v" and "al ice" do not.
  if (!isAddress && !id.empty() && !id.starts_with('-') &&
      std::none_of(id.begin(), id.end(), blank))
    return id;
  throw UsageMistake(
      fmt::format("--to takes a user ID or an address such as email:USER@DOMAIN, not {:?}", text));
}

int positive(const std::string& option, const std::string& text, std::string_view unit) {
  int n = 0;
  // from_chars must consume the whole text, and the value must be at least 1. "5" gives 5, while
  // "5s", "0", "-3", "+5" and a number past int's range are refused.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1)
    throw UsageMistake(
        fmt::format("{} takes a whole number of {} from 1 up, not \"{}\"", option, unit, text));
  return n;
}

Options parse(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> given;  // the command's own options, checked once it is known
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and moves i past it, so the value is never
    // read as an option or command. An option at the very end has no value and is refused.
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw UsageMistake(a + " needs a value");
      return args[++i];
    };
    if (a == "--yes") {
      o.confirm = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--name") {
      o.name = value();
      if (o.name.empty()) throw UsageMistake("--name needs a name, not an empty text");
    } else if (a == "--address") {
      o.addresses.push_back(ownAddress(value()));
    } else if (a == "--to") {
      o.to = recipient(value());
    } else if (a == "--out") {
      o.out = value();
    } else if (a == "--count") {
      o.count = positive(a, value(), "messages");
    } else if (a == "--timeout") {
      o.timeoutSeconds = positive(a, value(), "seconds");
    } else if (a.starts_with("-")) {
      throw UsageMistake("unknown option " + a);
    } else if (o.command.empty()) {
      if (!findCommand(a)) throw UsageMistake("unknown command " + a);
      o.command = a;
      continue;
    } else if (o.command == "send" && o.file.empty()) {
      o.file = a;
      continue;
    } else {
      throw UsageMistake(fmt::format("{} does not take \"{}\"", o.command, a));
    }
    // --yes and --verbose are accepted by every command, so only the other options are matched
    // against the command's row.
    if (a != "--yes" && a != "--verbose") given.push_back(a);
  }
  if (o.command.empty()) throw UsageMistake("no command: setup, send, receive or status");
  // The command was looked up when it was set, so findCommand finds it again here.
  const Command& command = *findCommand(o.command);
  // Options are checked only after the loop because they may come before the command: in "--to bob
  // send x.wav" the --to is judged once send is known.
  for (const auto& option : given)
    if (std::find(command.takes.begin(), command.takes.end(), option) == command.takes.end())
      throw UsageMistake(fmt::format("{} does not take {}", o.command, option));
  if (o.command == "setup" && o.name.empty()) throw UsageMistake("setup needs --name NAME");
  if (o.command == "send" && o.to.empty()) throw UsageMistake("send needs --to RECIPIENT");
  if (o.command == "send" && o.file.empty()) throw UsageMistake("send needs a FILE.wav to speak");
  if (o.command == "receive" && o.out.empty()) throw UsageMistake("receive needs --out DIR");
  return o;
}

}  // namespace

// The default timeout, the log file name and the settings list are filled in from the constants
// the code itself uses, so the text follows them.
void printUsage(std::FILE* to) {
  fmt::print(to,
             "usage: ombrel-cli [--profile DIR] [--set key=value]... [--yes] [--verbose] COMMAND\n"
             "commands:\n"
             "  setup --name NAME [--address ADDR]... [--timeout S]\n"
             "      accept the terms, make the account and register the own contact (ADDR:\n"
             "      email:USER@DOMAIN or tel:NUMBER with its area code); prints the account name\n"
             "  send --to RECIPIENT [--timeout S] FILE.wav\n"
             "      speak FILE (sampled at 8 to 384 kHz) into the microphone with the talk\n"
             "      button held, at most as long as its countdown allows (30 s); a first SIGINT\n"
             "      or SIGTERM releases it early, a second stops the upload; RECIPIENT is a\n"
             "      user ID or an address such as email:bob@example.org; prints the message ID\n"
             "  receive --out DIR [--count N] [--timeout S]\n"
             "      play N messages (default 1) as they arrive, each into DIR/<ID>.wav; prints\n"
             "      ID, file, playback start (ms since 1970) and first sample played\n"
             "      (microseconds since 1970) per message\n"
             "  status\n"
             "      account, registration, and the conversations this profile has received\n"
             "      with their unplayed counts (receive fetches what waits on the service)\n"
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
             Options{}.timeoutSeconds, kLogFileName,
             settingsUsage(SettingReader::kHeadless, {kHeadlessKeychain}));
}

std::optional<Options> parseOptions(const std::vector<std::string>& args) {
  try {
    return parse(args);
  } catch (const UsageMistake& e) {
    // The line adds where the usage is; the caller then exits with the usage status.
    fmt::print(stderr, "ombrel-cli: {} (ombrel-cli --help shows the usage)\n", e.what());
    return std::nullopt;
  }
}

}  // namespace qn::cli
