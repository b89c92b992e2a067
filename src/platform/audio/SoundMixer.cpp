/*
 * Mixes voices under one mutex. `add` builds the new node and gathers finished voices in local
 * lists, so allocation and freeing stay off the callback. `mix` only try-locks, so a contended
 * cycle outputs the zeros already written. Ended voices are freed only by a later `add`.
 */
#include "platform/audio/SoundMixer.h"

#include <algorithm>
#include <limits>

namespace qn::platform::audio {

void SoundMixer::add(std::vector<std::int16_t> samples) {
  // Allocation and freeing happen outside the lock, so the callback never meets them.
  std::list<Voice> incoming;
  incoming.push_back(Voice{std::move(samples)});
  std::list<Voice> ended;
  std::lock_guard lock(mutex_);
  for (auto it = voices_.begin(); it != voices_.end();) {
    auto next = std::next(it);
    // Splicing moves list nodes without allocating. `ended` is declared before the lock, so it is
    // destroyed, and its samples freed, after the mutex is released.
    if (it->position == it->samples.size()) ended.splice(ended.end(), voices_, it);
    it = next;
  }
  voices_.splice(voices_.end(), incoming);
}

void SoundMixer::mix(std::span<std::int16_t> out) {
  std::fill(out.begin(), out.end(), std::int16_t{0});
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  for (Voice& voice : voices_) {
    const std::size_t n = std::min(out.size(), voice.samples.size() - voice.position);
    for (std::size_t i = 0; i < n; ++i) {
      // Summing in int lets 30000 + 10000 = 40000 clip to 32767 instead of wrapping negative.
      const int sum = out[i] + voice.samples[voice.position + i];
      out[i] = static_cast<std::int16_t>(std::clamp<int>(
          sum, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
    }
    voice.position += n;
  }
}

bool SoundMixer::playing() const {
  std::lock_guard lock(mutex_);
  return std::any_of(voices_.begin(), voices_.end(),
                     [](const Voice& v) { return v.position < v.samples.size(); });
}

}  // namespace qn::platform::audio
