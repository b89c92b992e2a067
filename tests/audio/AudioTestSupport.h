#pragma once
// The audio engine on the virtual devices, with a recording delegate and stream helpers.
#include <atomic>
#include <memory>
#include <vector>

#include "Classes/AudioManager.h"
#include "CodecTestSignals.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "support/TestEnvironment.h"

namespace qn::test {

class RecordingDelegate : public AudioManagerDelegate {
 public:
  void audioManagerRecordedData(AudioManager&) override { ++recorded; }
  void audioManagerFinishedRecording(AudioManager& recorder) override {
    // The stream first: a test on another thread reads it once it sees `finished` rise.
    if (auto buffer = recorder.getDataBuffer()) finalStream = buffer->buffer();
    ++finished;
  }
  std::atomic<int> recorded{0}, finished{0};
  std::vector<std::uint8_t> finalStream;
};

// Frame lengths of a stream of records with no end byte; fails the test on a malformed one.
std::vector<int> recordLengths(const std::vector<std::uint8_t>& stream);

struct AudioFixtureBase {
  AudioFixtureBase();
  ~AudioFixtureBase();
  TestEnvironment env{true};
  platform::audio::VirtualAudioBackend backend{env.loop()};
};

}  // namespace qn::test
