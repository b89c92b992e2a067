/*
 * Keeps one process-wide atomic count of non-fatal errors. reportNonFatal logs, increments the
 * count and reports to analytics.
 */
#include "Operations/ReportErrorOperation.h"

#include <atomic>

#include "platform/Analytics.h"
#include "platform/Log.h"

namespace qn {

namespace {
std::atomic<int> errors{0};
}

void ReportErrorOperation::logError() {
  ++errors;
}

int ReportErrorOperation::errorCount() {
  return errors.load();
}

void ReportErrorOperation::resetErrorCount() {
  errors = 0;
}

void reportNonFatal(const std::string& text) {
  logLine(text);
  ReportErrorOperation::logError();
  Analytics::shared().exception(text, false);
}

}  // namespace qn
