#include "Operations/BaseNetworkOperation.h"

#include <exception>
#include <string>

#include "Operations/ReportErrorOperation.h"

namespace qn {

void BaseNetworkOperation::main() {
  // A throw escaping a worker thread would end the process, so every kind is contained and
  // reported once: "Exception in <operation>: <what>".
  try {
    run();
  } catch (const std::exception& e) {
    reportNonFatal("Exception in " + description() + ": " + e.what());
  } catch (...) {
    reportNonFatal("Exception in " + description() + ": unknown exception");
  }
}

}  // namespace qn
