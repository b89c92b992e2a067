/*
 * Both helpers print the part's name and the misuse to standard error, then abort the process;
 * neither returns.
 */
#include "platform/Hosted.h"

#include <cstdio>
#include <cstdlib>

namespace qn {

void abortNotHosted(const char* part) {
  std::fprintf(stderr, "%s: used while no application host is running\n", part);
  std::abort();
}

void abortHostedTwice(const char* part) {
  std::fprintf(stderr, "%s: a second application host while one is running\n", part);
  std::abort();
}

}  // namespace qn
