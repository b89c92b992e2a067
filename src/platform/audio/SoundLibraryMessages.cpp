#include "platform/audio/SoundLibraryMessages.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <jack/jack.h>

#include <fmt/format.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "platform/Log.h"

namespace {

// Logs `line` with the library's name unless it was logged before.
void logOnce(const char* library, std::string line) {
  // Never destroyed: the libraries' threads may still speak while the process ends.
  static auto& mutex = *new std::mutex;
  static auto& said = *new std::set<std::string>;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  {
    std::lock_guard lock(mutex);
    // Bounded: a library that says something new each time is heard again from the start.
    if (said.size() >= 256) said.clear();
    if (!said.insert(line).second) return;
  }
  qn::log("{}: {}", library, line);
}

std::string formatted(const char* format, va_list args) {
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  return n < 0 ? std::string(format) : std::string(buffer);
}

void alsaMessage(const char* file, int line, const char* function, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatted(format, args);
  va_end(args);
  logOnce("ALSA",
          fmt::format("{}:{} ({}) {}", file ? file : "?", line, function ? function : "?", text));
}

void jackMessage(const char* text) {
  logOnce("JACK", text ? text : "");
}

// Where PortAudio's code lies in memory: what it writes to standard error is its own.
const void* portAudioBase() {
  static const void* base = [] {
    Dl_info info{};
    void* symbol = ::dlsym(RTLD_DEFAULT, "Pa_GetVersion");
    return symbol && ::dladdr(symbol, &info) ? info.dli_fbase : nullptr;
  }();
  return base;
}

bool fromPortAudio(const void* caller) {
  Dl_info info{};
  return portAudioBase() && ::dladdr(caller, &info) && info.dli_fbase == portAudioBase();
}

}  // namespace

// PortAudio prints its debug lines with vfprintf(stderr, …); this executable's definition
// comes before the C library's for its calls. Everybody else's go to the C library's.
extern "C" int vfprintf(FILE* stream, const char* format, va_list args) {
  static auto real =
      reinterpret_cast<int (*)(FILE*, const char*, va_list)>(::dlsym(RTLD_NEXT, "vfprintf"));
  if (stream == stderr && fromPortAudio(__builtin_return_address(0))) {
    va_list copy;
    va_copy(copy, args);
    std::string text = formatted(format, copy);
    va_end(copy);
    logOnce("PortAudio", text);
    return static_cast<int>(text.size());
  }
  return real ? real(stream, format, args) : -1;
}

namespace qn::platform::audio {

void sendSoundLibraryMessagesToLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&alsaMessage);
    jack_set_error_function(&jackMessage);
    jack_set_info_function(&jackMessage);
  });
}

}  // namespace qn::platform::audio
