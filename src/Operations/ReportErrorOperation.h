#pragma once
// The application-wide count of non-fatal errors. Any count makes the process end at its
// next entry into the background, so the next launch starts clean.
#include <string>

namespace qn {

class ReportErrorOperation {
 public:
  static void logError();
  static int errorCount();
  // Forgets the errors counted so far, so that what follows starts as a new process does.
  static void resetErrorCount();
};

// One non-fatal failure, reported the three ways: a log line, the error counter and an
// analytics exception marked non-fatal, all with the same text.
void reportNonFatal(const std::string& text);

}  // namespace qn
