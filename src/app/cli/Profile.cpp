// The profile's folders must be folders we can write, or every save of the run fails
// quietly; and the application's log goes to a file there, leaving standard error to the
// command's own messages.
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "app/cli/Commands.h"
#include "platform/Config.h"
#include "platform/Log.h"

namespace qn::cli {

namespace {

bool usableFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

bool prepareProfile(const Options& options) {
  auto& config = Config::shared();
  for (const auto& dir : {config.dataDir(), config.configDir()}) {
    if (usableFolder(dir)) continue;
    // The profile (or the XDG folder) that holds it is a file: nothing could be made there.
    std::error_code ec;
    const auto holder = dir.parent_path();
    if (std::filesystem::exists(holder, ec) && !std::filesystem::is_directory(holder, ec))
      fmt::print(stderr, "ombrel-cli: cannot use {}: it is not a folder\n", holder.string());
    else
      fmt::print(stderr, "ombrel-cli: cannot create or write the folder {}\n", dir.string());
    return false;
  }
  if (!options.verbose) setLogFile(config.dataDir() / kLogFileName);
  return true;
}

}  // namespace qn::cli
