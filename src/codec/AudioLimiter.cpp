#include "codec/AudioLimiter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace qn::codec {

namespace {
// Only the capture thread runs the limiter; atomic so tests may read and reset it.
std::atomic<int> limit{kLimiterInitialLevel};
}  // namespace

int audioLimiterLevel() {
  return limit.load(std::memory_order_relaxed);
}
void setAudioLimiterLevel(int level) {
  limit.store(level, std::memory_order_relaxed);
}

void audio_limiter(std::int16_t* x, int count) {
  if (count < 1) return;
  // The window never reaches past the frame, even for frames shorter than 32 samples.
  int s = 0;
  for (int k = 0; k < std::min(count, 32); ++k) s += std::abs(x[k]);
  int level = limit.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    int m = s / 32;
    level = m > level ? m : std::max(level - 3, kLimiterFloor);
    int y = x[i] * 10000 / level;
    if (i + 32 < count) s += std::abs(x[i + 32]) - std::abs(x[i]);
    x[i] = static_cast<std::int16_t>(std::clamp(y, -32767, 32767));
  }
  limit.store(level, std::memory_order_relaxed);
}

}  // namespace qn::codec
