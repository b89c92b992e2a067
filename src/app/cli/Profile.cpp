// The profile's folders must be folders we can write, or every save of the run fails
// quietly; and the application's log goes to a file there, leaving standard error to the
// command's own messages.
#include <cstdio>

#include <fmt/format.h>

#include "app/cli/Commands.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/ProfileLock.h"

namespace qn::cli {

bool prepareProfile(const Options& options) {
  auto& config = Config::shared();
  if (auto problem = profileFoldersProblem()) {
    fmt::print(stderr, "ombrel-cli: {}\n", *problem);
    return false;
  }
  if (!options.verbose) setLogFile(config.dataDir() / kLogFileName);
  return true;
}

}  // namespace qn::cli
