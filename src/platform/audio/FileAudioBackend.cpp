#include "platform/audio/FileAudioBackend.h"

#include <stdexcept>

#include "platform/audio/InputSources.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

namespace {
constexpr auto kTick = std::chrono::milliseconds(120);  // one capture buffer at 16 kHz
}

FileAudioBackend::FileAudioBackend(RunLoop& loop, Options options)
    : VirtualAudioBackend(loop), options_(std::move(options)) {
  if (!options_.inputWav.empty()) {
    auto source = fileSource(options_.inputWav, finished_);
    if (!source)
      throw std::runtime_error("cannot read audio input file " + options_.inputWav.string());
    setInputSource(std::move(*source));
  } else {
    *finished_ = true;
  }
  driver_ = std::thread([this] { drive(); });
}

FileAudioBackend::~FileAudioBackend() {
  quit_ = true;
  driver_.join();
  writeOutput();
}

void FileAudioBackend::restartInput() {
  if (options_.inputWav.empty()) return;
  auto source = fileSource(options_.inputWav, finished_);
  if (!source) return;
  // Once installed, the old source (which keeps marking itself finished) never runs again.
  setInputSource(std::move(*source));
  *finished_ = false;
}

bool FileAudioBackend::writeOutput() const {
  if (options_.outputWav.empty()) return true;
  auto samples = playedPcm();
  return wav::writeFile(options_.outputWav, samples, kPlayedRate);
}

void FileAudioBackend::drive() {
  auto next = std::chrono::steady_clock::now();
  while (!quit_) {
    // Unpaced, a busy capture thread must not lose the file: wait for it to take the next
    // buffer. Paced, the file behaves like a microphone, which does not wait.
    if (options_.paced || captureReady()) deliverCaptureBuffers(1);
    advanceOutput(kTick);
    if (options_.paced) {
      next += kTick;
      std::this_thread::sleep_until(next);
    } else {
      // Leave the main loop time to react to what was captured and played.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace qn::platform::audio
