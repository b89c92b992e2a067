#include "Classes/Bundle.h"

#ifndef OMBREL_VERSION
#define OMBREL_VERSION "0"
#endif

namespace qn {

std::string_view bundleVersion() {
  return OMBREL_VERSION;
}

}  // namespace qn
