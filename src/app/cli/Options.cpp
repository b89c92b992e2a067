#include <charconv>
#include <cstdio>

#include <fmt/format.h>

#include "app/cli/Commands.h"

namespace qn::cli {

namespace {
bool parseInt(const std::string& text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && out >= 0;
}
}  // namespace

void printUsage() {
  fmt::print(stderr,
             "usage: ombrel-cli [--profile DIR] [--set key=value]... [--yes] COMMAND\n"
             "  setup --name NAME [--address ADDR]...  accept the terms, make the account\n"
             "  send --to RECIPIENT FILE.wav           record FILE as the talk button held\n"
             "  receive --out DIR [--count N] [--timeout S]\n"
             "                                         play N messages into DIR/<ID>.wav\n"
             "  status                                 account, registration, conversations\n");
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
    if (a == "--yes") {
      o.confirm = true;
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
    printUsage();
    return std::nullopt;
  }
  return o;
}

}  // namespace qn::cli
