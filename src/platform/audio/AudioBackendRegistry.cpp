/*
 * Maps backend names to factories in one fixed table, built on first use. makeAudioBackend looks
 * up the configured name and turns an exception from a factory into a null result with its text.
 * makeAudioBackendOrSilence tries the named backend and, when a known one cannot start, builds
 * "null" instead.
 */
#include "platform/audio/AudioBackendRegistry.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/NullAudioBackend.h"
#include "platform/audio/PortAudioBackend.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::platform::audio {

namespace {
using Factory = std::function<std::unique_ptr<AudioBackend>(const AudioConfig&, RunLoop&)>;

const std::vector<std::pair<std::string, Factory>>& factories() {
  // The table's order is the order audioBackendNames reports.
  static const std::vector<std::pair<std::string, Factory>> table = {
      {"portaudio", [](const AudioConfig&, RunLoop& loop) { return makePortAudioBackend(loop); }},
      {"null",
       [](const AudioConfig&, RunLoop& loop) -> std::unique_ptr<AudioBackend> {
         return std::make_unique<NullAudioBackend>(loop);
       }},
      {"file",
       [](const AudioConfig& c, RunLoop& loop) -> std::unique_ptr<AudioBackend> {
         // Only this backend uses the WAV paths and the pacing flag from the config.
         return std::make_unique<FileAudioBackend>(
             loop, FileAudioBackend::Options{c.inputWav, c.outputWav, c.paced});
       }},
      {"virtual",
       [](const AudioConfig&, RunLoop& loop) -> std::unique_ptr<AudioBackend> {
         return std::make_unique<VirtualAudioBackend>(loop);
       }},
  };
  return table;
}
}  // namespace

std::vector<std::string> audioBackendNames() {
  std::vector<std::string> names;
  for (const auto& [name, factory] : factories()) names.push_back(name);
  return names;
}

std::unique_ptr<AudioBackend> makeAudioBackend(const AudioConfig& config, RunLoop& loop,
                                               std::string& error) {
  for (const auto& [name, factory] : factories()) {
    if (name != config.backend) continue;
    // A factory that cannot start throws (FileAudioBackend does when its input file is
    // unreadable); any std::exception becomes the error text.
    try {
      return factory(config, loop);
    } catch (const std::exception& e) {
      error = e.what();
      return nullptr;
    }
  }
  error = "unknown audio backend \"" + config.backend + "\"";
  return nullptr;
}

std::unique_ptr<AudioBackend> makeAudioBackendOrSilence(const AudioConfig& config, RunLoop& loop,
                                                        std::string& notice) {
  std::string error;
  if (auto backend = makeAudioBackend(config, loop, error)) return backend;
  const auto names = audioBackendNames();
  // An unknown name gets no fallback: the notice is the plain error.
  if (std::find(names.begin(), names.end(), config.backend) == names.end()) {
    notice = error;
    return nullptr;
  }
  notice = "audio: " + error + "; recording records silence and playback plays into nothing";
  // The config is copied so everything but the name carries over to the retry.
  AudioConfig silence = config;
  silence.backend = "null";
  return makeAudioBackend(silence, loop, error);
}

}  // namespace qn::platform::audio
