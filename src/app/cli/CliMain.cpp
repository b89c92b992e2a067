// ombrel-cli: the application headless, for scripts, end-to-end tests and benchmarks. It
// drives the product through its own paths (the set-up, the talk button, the recipient,
// the playback queue) with the file audio backends.
#include <string>
#include <vector>

#include <cstdio>

#include "app/cli/Commands.h"
#include "platform/Application.h"
#include "platform/Config.h"

namespace {
int run(const qn::cli::Options& options) {
  if (options.command == "setup") return qn::cli::runSetup(options);
  if (options.command == "send") return qn::cli::runSend(options);
  if (options.command == "receive") return qn::cli::runReceive(options);
  if (options.command == "status") return qn::cli::runStatus(options);
  qn::cli::printUsage(stderr);
  return qn::cli::kExitUsage;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto& config = qn::Config::shared();
  config.initialize(args);
  // Several profiles on one machine must not share the one account entry of a desktop
  // keychain: each keeps its own file unless told otherwise.
  if (!config.find("keychain")) config.set("keychain", "file");

  auto options = qn::cli::parseOptions(args);
  if (!options) return qn::cli::kExitUsage;
  if (options->help) {
    qn::cli::printUsage(stdout);
    return 0;
  }
  if (!qn::cli::prepareProfile(*options)) return qn::cli::kExitFailure;
  // The command's application has saved and ended by now, but server operations and the
  // message poll keep their threads: leave without static destructors racing them.
  qn::endProcess(run(*options));
}
