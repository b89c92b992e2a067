/*
 * Each count decays the counter by the fraction of the 120 s horizon that has passed since the
 * previous message, then adds one. For example, a counter of 10 and a gap of 60 s give 10 × 0.5 +
 * 1 = 6. A gap longer than the horizon resets the counter to 0.
 */
#include "Controllers/FloodDetector.h"

namespace qn {

FloodDetector::Change FloodDetector::count() {
  const auto now = Clock::shared().now();
  const double dt = lastMsgRecvTime_
                        ? std::chrono::duration<double>(now - *lastMsgRecvTime_).count()
                        : kHorizonSeconds + 1;
  lastMsgRecvTime_ = now;
  floodCounter_ = dt > kHorizonSeconds
                      ? 0.0f
                      : static_cast<float>(floodCounter_ * (1.0 - dt / kHorizonSeconds) + 1.0);
  if (floodMode_ && floodCounter_ < kEndBelow) {
    floodMode_ = false;
    return Change::Ended;
  }
  if (!floodMode_ && floodCounter_ >= kStartAt) {
    floodMode_ = true;
    return Change::Started;
  }
  return Change::None;
}

}  // namespace qn
