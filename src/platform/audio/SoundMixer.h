#pragma once
// Short sounds played over one another into one output: any thread adds a sound, the
// device's realtime callback mixes the sounds that are playing into each buffer it fills.
// The callback never waits and never frees memory: in the rare moment a sound is being
// added it plays one buffer of silence and the sounds go on where they were.
#include <cstdint>
#include <list>
#include <mutex>
#include <span>
#include <vector>

namespace qn::platform::audio {

class SoundMixer {
 public:
  // Starts playing `samples` with the next buffer; sounds that have ended are freed here.
  void add(std::vector<std::int16_t> samples);
  // Realtime: fills `out` with the sum of the playing sounds, clipped to 16 bits, silence
  // where there is none.
  void mix(std::span<std::int16_t> out);
  // Some sound still has samples to give.
  bool playing() const;

 private:
  struct Voice {
    std::vector<std::int16_t> samples;
    std::size_t position = 0;
  };
  mutable std::mutex mutex_;
  std::list<Voice> voices_;
};

}  // namespace qn::platform::audio
