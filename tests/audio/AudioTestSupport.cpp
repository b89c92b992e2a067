#include "AudioTestSupport.h"

#include <gtest/gtest.h>

#include "codec/AudioLimiter.h"
#include "codec/tweak_pitch.h"

namespace qn::test {

std::vector<int> recordLengths(const std::vector<std::uint8_t>& stream) {
  std::vector<int> lengths;
  std::size_t p = 0;
  while (p < stream.size()) {
    int n = stream[p];
    EXPECT_TRUE(n >= 1 && n <= 127) << "length byte " << n << " at " << p;
    EXPECT_LE(p + 1 + static_cast<std::size_t>(n), stream.size());
    lengths.push_back(n);
    p += 1 + static_cast<std::size_t>(n);
  }
  return lengths;
}

AudioFixtureBase::AudioFixtureBase() {
  sp_tweak_t off{};
  speex_set_tweak_params(&off);
  codec::setAudioLimiterLevel(codec::kLimiterInitialLevel);
  backend.virtualSession().setCategory(platform::audio::Category::PlayAndRecord);
}

AudioFixtureBase::~AudioFixtureBase() {
  sp_tweak_t off{};
  speex_set_tweak_params(&off);
}

}  // namespace qn::test
