// ombrel-cli: the application headless, for scripts, end-to-end tests and benchmarks. It
// drives the product through its own paths (the set-up, the talk button, the recipient,
// the playback queue) with the file audio backends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/cli/Commands.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/ProfileLock.h"

namespace {

constexpr auto kProfileWait = std::chrono::seconds(30);

std::string profileName(const qn::Config& config) {
  return config.profilePath().string();
}

int run(const qn::cli::Options& options) {
  if (options.command == "setup") return qn::cli::runSetup(options);
  if (options.command == "send") return qn::cli::runSend(options);
  if (options.command == "receive") return qn::cli::runReceive(options);
  if (options.command == "status") return qn::cli::runStatus(options);
  return qn::cli::kExitUsage;  // parseOptions let no other command through
}

int runCommandLine(std::vector<std::string> args) {
  // Asked for help: the usage, whatever else the line holds.
  if (qn::askedForHelp(args)) {
    qn::cli::printUsage(stdout);
    return 0;
  }
  auto& config = qn::Config::shared();
  try {
    config.initialize(args, qn::SettingReader::kHeadless);
  } catch (const qn::ConfigError& e) {
    fmt::print(stderr, "ombrel-cli: {}\n", e.what());
    return qn::cli::kExitUsage;
  }
  // A profile that remembers another store keeps using it (see Keychain.h).
  if (!config.find(qn::cli::kHeadlessKeychain.key))
    config.set(std::string(qn::cli::kHeadlessKeychain.key),
               std::string(qn::cli::kHeadlessKeychain.value));

  auto options = qn::cli::parseOptions(args);
  if (!options) return qn::cli::kExitUsage;
  // Only setup makes a profile: a mistyped folder is said, not made.
  std::error_code ec;
  if (options->command != "setup" && !std::filesystem::exists(config.profilePath(), ec)) {
    fmt::print(stderr, "ombrel-cli: the profile {} does not exist (setup makes one)\n",
               profileName(config));
    return qn::cli::kExitFailure;
  }
  // A keyring asked for and not there is refused before the profile is touched.
  const auto keychain = qn::Keychain::choose();
  if (!keychain.store) {
    fmt::print(stderr, "ombrel-cli: {}\n", keychain.notice);
    return qn::cli::kExitFailure;
  }
  if (!qn::cli::prepareProfile(*options)) return qn::cli::kExitFailure;
  // A second command on the same profile waits for the first a while, and says so at once.
  auto profileLock = qn::ProfileLock::acquire(std::chrono::seconds(0));
  if (profileLock.held()) {
    fmt::print(stderr,
               "ombrel-cli: the profile {} is in use by another Ombrel process; waiting up to "
               "{} s for it to end\n",
               profileName(config), kProfileWait.count());
    profileLock = qn::ProfileLock::acquire(kProfileWait);
  }
  if (!profileLock.problem.empty()) {
    fmt::print(stderr, "ombrel-cli: {}\n", profileLock.problem);
    return qn::cli::kExitFailure;
  }
  if (!profileLock.lock) {
    fmt::print(stderr, "ombrel-cli: the profile {} is still in use by another Ombrel process\n",
               profileName(config));
    return qn::cli::kExitFailure;
  }
  qn::Keychain::setShared(qn::Keychain::make(keychain));
  if (!keychain.notice.empty()) fmt::print(stderr, "ombrel-cli: {}\n", keychain.notice);
  // The command's application has saved and ended by now, but server operations and the
  // message poll keep their threads: leave without static destructors racing them.
  qn::endProcess(run(*options));
}
}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever escapes is one line and a failure, never an abort.
  try {
    return runCommandLine({argv + 1, argv + argc});
  } catch (const std::exception& e) {
    fmt::print(stderr, "ombrel-cli: {}\n", e.what());
  } catch (...) {
    fmt::print(stderr, "ombrel-cli: stopped by an unexpected failure\n");
  }
  // Other threads may still run: leave without static destructors racing them.
  std::fflush(stdout);
  std::_Exit(qn::cli::kExitFailure);
}
