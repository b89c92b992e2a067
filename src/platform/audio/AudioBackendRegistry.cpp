#include "platform/audio/AudioBackendRegistry.h"

#include <functional>
#include <stdexcept>
#include <utility>

#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/PortAudioBackend.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::platform::audio {

namespace {
using Factory = std::function<std::unique_ptr<AudioBackend>(const AudioConfig&, RunLoop&)>;

const std::vector<std::pair<std::string, Factory>>& factories() {
  static const std::vector<std::pair<std::string, Factory>> table = {
      {"portaudio", [](const AudioConfig&, RunLoop& loop) { return makePortAudioBackend(loop); }},
      {"file",
       [](const AudioConfig& c, RunLoop& loop) -> std::unique_ptr<AudioBackend> {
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

}  // namespace qn::platform::audio
