#pragma once
// Picks the audio backend by name at start-up: "portaudio" (sound devices), "null" (no
// devices: silence in, nothing out, on the real clock), "file" (WAV in and out, for the
// headless front end) or "virtual" (scripted, for tests).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/AudioBackend.h"

namespace qn::platform::audio {

struct AudioConfig {
  std::string backend = "portaudio";
  std::filesystem::path inputWav;   // file backend
  std::filesystem::path outputWav;  // file backend
  bool paced = true;                // file backend: real time, else as fast as possible
};

std::vector<std::string> audioBackendNames();

// Null with `error` set for an unknown name or a backend that cannot start (no sound card).
std::unique_ptr<AudioBackend> makeAudioBackend(const AudioConfig& config, RunLoop& loop,
                                               std::string& error);

// The backend named; when it cannot start (no sound card), the "null" one instead, with
// `notice` saying so in one line. Null only for an unknown name.
std::unique_ptr<AudioBackend> makeAudioBackendOrSilence(const AudioConfig& config, RunLoop& loop,
                                                        std::string& notice);

}  // namespace qn::platform::audio
