#pragma once
// The gain normaliser every captured frame goes through before encoding. It follows the mean
// level of a 32-sample look-ahead window: up at once to a louder window, down by 3 per sample
// to a floor of 768, and scales the level to 10,000. Quiet speech is raised up to about 13
// times; silence is never boosted.
#include <cstdint>

namespace qn::codec {

inline constexpr int kLimiterInitialLevel = 25000;
inline constexpr int kLimiterFloor = 768;

// Scales `count` samples in place and keeps the level for the next call (capture thread).
void audio_limiter(std::int16_t* x, int count);

// The level carried across frames and recordings; tests set it to start from a known level.
int audioLimiterLevel();
void setAudioLimiterLevel(int level);

}  // namespace qn::codec
