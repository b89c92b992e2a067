// PortAudio's JACK host API asserts that unregistering a port, deactivating its client and
// closing it succeed. Once the JACK server has gone away they cannot, and closing a stream
// or ending the library would abort the process. The port or client is gone either way, so
// the three answer success to it whatever the server says: this executable's definitions
// come before libjack's for PortAudio's calls, and call libjack's own.
//
// And it learns that the server went away only from the server's shutdown notice, which a
// server killed outright never sends: until then stopping or closing a stream waits ten
// minutes for the server's thread. So the notice it registers is kept here, given to it when
// we find its streams lost, and given again to wake a stop that waits.
#include "platform/audio/PortAudioJack.h"

#include <dlfcn.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

template <class Fn>
Fn realJack(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

std::mutex jackNoticeMutex;
JackShutdownCallback jackNotice = nullptr;  // PortAudio's, for its current client
void* jackNoticeArg = nullptr;
bool jackNoticeGiven = false;
void (*jackNoticeListener)() = nullptr;

void onJackShutdown(void*) {
  qn::platform::audio::portaudio::jack::serverGone();
  void (*listener)() = nullptr;
  {
    std::lock_guard lock(jackNoticeMutex);
    listener = jackNoticeListener;
  }
  if (listener) listener();
}

}  // namespace

extern "C" void jack_on_shutdown(jack_client_t* client, JackShutdownCallback callback, void* arg) {
  static auto real =
      realJack<void (*)(jack_client_t*, JackShutdownCallback, void*)>("jack_on_shutdown");
  {
    std::lock_guard lock(jackNoticeMutex);
    jackNotice = callback;
    jackNoticeArg = arg;
    jackNoticeGiven = false;
  }
  if (real) real(client, &onJackShutdown, nullptr);
}

extern "C" int jack_port_unregister(jack_client_t* client, jack_port_t* port) {
  static auto real = realJack<int (*)(jack_client_t*, jack_port_t*)>("jack_port_unregister");
  if (real) real(client, port);
  return 0;
}

extern "C" int jack_deactivate(jack_client_t* client) {
  static auto real = realJack<int (*)(jack_client_t*)>("jack_deactivate");
  if (real) real(client);
  return 0;
}

extern "C" int jack_client_close(jack_client_t* client) {
  static auto real = realJack<int (*)(jack_client_t*)>("jack_client_close");
  if (real) real(client);
  return 0;
}

namespace qn::platform::audio::portaudio::jack {

void serverGone() {
  JackShutdownCallback given = nullptr;
  void* arg = nullptr;
  {
    std::lock_guard lock(jackNoticeMutex);
    if (jackNoticeGiven || !jackNotice) return;
    jackNoticeGiven = true;
    given = jackNotice;
    arg = jackNoticeArg;
  }
  given(arg);
}

void stopDeadStreams(const std::vector<void*>& started) {
  JackShutdownCallback given = nullptr;
  void* arg = nullptr;
  {
    std::lock_guard lock(jackNoticeMutex);
    if (!jackNoticeGiven) return;
    given = jackNotice;
    arg = jackNoticeArg;
  }
  if (!given || started.empty()) return;
  // A stop waits for the server's thread, which is gone; only the notice wakes it.
  std::atomic<bool> done{false};
  std::thread nudger([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      given(arg);
    }
  });
  for (void* stream : started) Pa_AbortStream(stream);
  done = true;
  nudger.join();
}

void setNoticeListener(void (*listener)()) {
  std::lock_guard lock(jackNoticeMutex);
  jackNoticeListener = listener;
}

}  // namespace qn::platform::audio::portaudio::jack
