#pragma once
// ALSA's null device as the tests' sound card (see the main() of PortAudioDeviceTest.cpp):
// it hears silence and writes what it plays or captures into the file named by
// kPlayedFileVariable, a pipe here, so that a test stalls the device by no longer draining it.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"

namespace qn::test {

// Where the device writes what it plays or captures (raw 16-bit mono at 48 kHz).
inline constexpr const char* kPlayedFileVariable = "OMBREL_TEST_PLAYED";
// The device the tests' sound goes through ("null"; an unknown name makes every later open
// fail). Where it writes: kPlayedFileVariable.
inline constexpr const char* kSinkVariable = "OMBREL_TEST_SINK";

// Takes both away when a test ends, however it ends: one left behind would send every later
// test's sound to the wrong place, or (as an unknown OMBREL_ setting) fail its profile.
struct DeviceVariablesUnsetAtEnd {
  ~DeviceVariablesUnsetAtEnd() {
    ::unsetenv(kPlayedFileVariable);
    ::unsetenv(kSinkVariable);
  }
};

// How many threads the process has now.
std::size_t threadCount();

// The listening end of the device's pipe: drains what is played or captured while
// `draining`, counting it. The owner lets go of its queues and backend before it.
class DevicePipe {
 public:
  explicit DevicePipe(const std::filesystem::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
    if (fd_ >= 0) thread_ = std::thread([this] { drain(); });
  }
  ~DevicePipe() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  DevicePipe(const DevicePipe&) = delete;
  DevicePipe& operator=(const DevicePipe&) = delete;

  bool opened() const { return fd_ >= 0; }
  std::atomic<bool> draining{true};
  std::atomic<std::size_t> heard{0};

 private:
  void drain() {
    std::vector<char> chunk(65536);
    while (!quit_) {
      const ssize_t n = draining ? ::read(fd_, chunk.data(), chunk.size()) : 0;
      if (n > 0)
        heard += static_cast<std::size_t>(n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int fd_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// The device (speaker and microphone) writes into a pipe at `fifo`, where nothing reads yet. A
// stuck stream writes again once the pipe drains, and may still once the reader has gone: a broken
// pipe must not end the test's process.
void deviceIntoPipe(const std::filesystem::path& fifo);

// Each report of the device lost (true) or back (false), in order.
void recordLoss(platform::audio::AudioBackend& backend, std::vector<bool>& lost);

// A queue that plays four buffers of a tone over and over: each one played is queued again.
// Made by the backend, or by `make` from the callback that queues a played buffer again.
std::unique_ptr<platform::audio::OutputQueue> playTone(platform::audio::AudioBackend& backend);
std::unique_ptr<platform::audio::OutputQueue> playTone(
    const std::function<std::unique_ptr<platform::audio::OutputQueue>(
        platform::audio::OutputQueue::Callback)>& make);

// Counts the opens and the closes after writing of one file, as the kernel reports them.
class FileWatch {
 public:
  explicit FileWatch(const std::filesystem::path& file) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_WRITE);
  }
  ~FileWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  bool watching() const { return fd_ >= 0; }
  // What has been reported so far.
  int opens() { return (read(), opens_); }
  int closes() { return (read(), closes_); }

 private:
  void read() {
    alignas(inotify_event) char events[4096];
    ssize_t n;
    while ((n = ::read(fd_, events, sizeof events)) > 0) {
      for (char* p = events; p < events + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->mask & IN_OPEN) ++opens_;
        if (e->mask & IN_CLOSE_WRITE) ++closes_;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
  int fd_;
  int opens_ = 0, closes_ = 0;
};

}  // namespace qn::test
