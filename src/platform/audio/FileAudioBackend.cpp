#include "platform/audio/FileAudioBackend.h"

#include <algorithm>
#include <stdexcept>

#include "platform/audio/InputSources.h"
#include "platform/audio/Wav.h"

namespace qn::platform::audio {

namespace {
constexpr auto kTick = std::chrono::milliseconds(120);  // one capture buffer at 16 kHz
// Paced, the speaker takes its samples every 10 ms, as a sound card's period does: a queue
// that starts waits that long for its first sample to be played, not a whole capture tick.
constexpr auto kOutputTick = std::chrono::milliseconds(10);
}  // namespace

FileAudioBackend::FileAudioBackend(RunLoop& loop, Options options)
    : VirtualAudioBackend(loop), options_(std::move(options)) {
  // Files, or nothing at all: there is no earpiece to choose.
  virtualSession().script().earpiece = false;
  if (!options_.inputWav.empty()) {
    std::string whyNot;
    auto source = fileSource(options_.inputWav, finished_, &whyNot);
    if (!source)
      throw std::runtime_error("cannot read audio input file " + options_.inputWav.string() + ": " +
                               whyNot);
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
  using std::chrono::steady_clock;
  auto nextCapture = steady_clock::now();
  auto lastOutput = nextCapture;
  while (!quit_) {
    if (options_.paced) {
      const auto now = steady_clock::now();
      // The file behaves like a microphone, which does not wait: a late turn catches up.
      while (now >= nextCapture) {
        deliverCaptureBuffers(1);
        nextCapture += kTick;
      }
      // The speaker takes the time that has passed, at most one period: a late turn makes
      // it fall behind, never play faster than real time.
      advanceOutput(std::min<steady_clock::duration>(now - lastOutput, kOutputTick));
      lastOutput = now;
      std::this_thread::sleep_until(std::min(nextCapture, now + kOutputTick));
    } else {
      // A busy capture thread must not lose the file: wait for it to take the next buffer.
      if (captureReady()) deliverCaptureBuffers(1);
      advanceOutput(kTick);
      // Leave the main loop time to react to what was captured and played.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

}  // namespace qn::platform::audio
