#pragma once
// Automatic playback goes off when messages pour in. A leaky count of arriving messages over a
// 120 s horizon: n messages dt seconds apart settle at 120 / dt, so the mode starts at 20
// (more than one message every 6 s) and ends below 5 (fewer than one every 24 s). The first
// message after 120 quiet seconds counts 0. Time is the shared clock's steady time, so a
// change of the wall clock cannot fake a flood.
#include <optional>

#include "platform/Clock.h"

namespace qn {

class FloodDetector {
 public:
  static constexpr double kHorizonSeconds = 120;
  static constexpr float kStartAt = 20;
  static constexpr float kEndBelow = 5;

  enum class Change { None, Started, Ended };

  // Counts one message now and says whether flood mode changed.
  Change count();
  bool floodMode() const { return floodMode_; }
  float floodCounter() const { return floodCounter_; }

 private:
  std::optional<Clock::TimePoint> lastMsgRecvTime_;
  float floodCounter_ = 0;
  bool floodMode_ = false;
};

}  // namespace qn
