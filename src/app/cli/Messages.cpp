// send and receive: the talk button and the playback queue, driven with the file audio
// backends.
#include <cstdio>

#include <fmt/format.h>

#include "app/cli/Commands.h"

namespace qn::cli {

namespace {
int unavailable(std::string_view what) {
  fmt::print(stderr, "ombrel-cli: {} is not available yet in this build\n", what);
  return kExitUnavailable;
}
}  // namespace

int runSend(const Options&) {
  return unavailable("sending (recording and submission)");
}

int runReceive(const Options&) {
  return unavailable("receiving (message playback)");
}

}  // namespace qn::cli
