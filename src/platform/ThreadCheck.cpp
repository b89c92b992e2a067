#include "platform/ThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "platform/RunLoop.h"

namespace qn {

void checkMainThread(const char* where) {
  if (!RunLoop::hasMain() || RunLoop::main().isLoopThread()) return;
  std::fprintf(stderr, "%s: called off the main thread, which alone may use it\n", where);
  std::abort();
}

}  // namespace qn
