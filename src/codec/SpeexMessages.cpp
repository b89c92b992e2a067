// The codec's warnings and notices, in the log. A corrupted or hostile stream makes the
// decoder report every frame, thousands in one message: a few are kept in each minute, and
// how many were left out is said once the minute is over.
#include <chrono>
#include <mutex>
#include <optional>

#include "codec/speex_messages.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace {

constexpr int kKeptPerWindow = 5;
constexpr auto kWindow = std::chrono::minutes(1);

struct Limiter {
  std::mutex mutex;
  std::optional<qn::Clock::TimePoint> windowStart;
  int kept = 0;
  int leftOut = 0;
};

Limiter& limiter() {
  static auto* shared = new Limiter;  // the codec may report while the process exits
  return *shared;
}

}  // namespace

extern "C" void ombrel_speex_message(const char* kind, const char* text, int value, int hasValue) {
  Limiter& l = limiter();
  std::lock_guard lock(l.mutex);
  const auto now = qn::Clock::shared().now();
  if (!l.windowStart || now < *l.windowStart || now - *l.windowStart >= kWindow) {
    if (l.leftOut > 0) qn::log("Speex: {} more messages left out", l.leftOut);
    l.windowStart = now;
    l.kept = 0;
    l.leftOut = 0;
  }
  if (l.kept >= kKeptPerWindow) {
    ++l.leftOut;
    return;
  }
  ++l.kept;
  if (hasValue)
    qn::log("Speex {}: {} {}", kind, text, value);
  else
    qn::log("Speex {}: {}", kind, text);
}
