#include "Classes/AudioQueue.h"

#include <fmt/format.h>

#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Log.h"

namespace qn {

namespace {
constexpr std::string_view kErrorDomain = "OSStatus";
}

void AudioQueue::reportQueueError(std::string_view owner, std::string_view category, OSStatus code,
                                  std::string_view message, std::string_view action) {
  if (code == platform::audio::kNoErr) return;
  if (backend_.session().deviceLost()) {
    // Expected while the sound device is gone, and over once it is back: not an error that
    // a new start of the app would cure, so not counted as one.
    logLine(fmt::format("{} {}: {} (no sound device)", owner, action, message));
    return;
  }
  reportNonFatal(fmt::format("{} {}: {}: {} ({})", owner, action, message,
                             backend_.session().describe(code), code));
  Analytics::shared().event(std::string(category), std::string(action),
                            fmt::format("{}-{}", kErrorDomain, code));
}

}  // namespace qn
