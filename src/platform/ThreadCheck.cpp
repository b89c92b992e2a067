#include "platform/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "platform/RunLoop.h"

namespace qn {

void checkMainThread(const char* where) {
  // One look at the installed loop: a loop taken down meanwhile must not make the check throw.
  auto loop = RunLoop::mainHandle();
  if (!loop || loop->isLoopThread()) return;
  std::fprintf(stderr, "%s: called off the main thread, which alone may use it\n", where);
  std::abort();
}

}  // namespace qn
