#pragma once
// The headless front end's devices: a WAV file is the microphone, a WAV file is the speaker.
// A driver thread moves time on, in real time (paced) or as fast as the program keeps up.
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/audio/VirtualAudioBackend.h"

namespace qn::platform::audio {

class FileAudioBackend : public VirtualAudioBackend {
 public:
  struct Options {
    std::filesystem::path inputWav;   // empty: a silent microphone
    std::filesystem::path outputWav;  // empty: what is played is dropped
    bool paced = true;                // false: as fast as possible
  };
  // Throws std::runtime_error, with the reason, when the input file cannot be read or cannot
  // stand for the microphone (see unusableSpeechRate).
  FileAudioBackend(RunLoop& loop, Options options);
  ~FileAudioBackend() override;

  // Starts the input file again from its beginning (the microphone runs all the time, so
  // a caller that wants the whole file in a recording starts it once recording).
  void restartInput();
  // The whole input file has been captured.
  bool inputFinished() const { return finished_->load(); }
  // Writes what has been played so far to the output file; false on failure.
  bool writeOutput() const;

 private:
  void drive();
  Options options_;
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> quit_{false};
  std::thread driver_;
};

}  // namespace qn::platform::audio
