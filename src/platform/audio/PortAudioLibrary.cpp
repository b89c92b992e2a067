#include "platform/audio/PortAudioLibrary.h"

#include <portaudio.h>
#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/audio/PortAudioJack.h"
#include "platform/audio/SoundLibraryMessages.h"

namespace qn::platform::audio::portaudio {

struct Stream::State {
  PaStream* stream = nullptr;  // device thread only; null once closed
  std::shared_ptr<void> user;  // what the callback is handed
  int generation = 0;          // of the library it was opened on
  bool jack = false;           // opened on the JACK host API
  std::atomic<bool> lost{false};
  // Lost, and the device has answered since: closing it no longer waits on the server it
  // lost. Set and read under the device's registry lock.
  bool closable = false;
};

namespace {

// ALSA and JACK report each probe of a missing card or server, dozens of lines, and PortAudio
// each failed step of a lost stream: the log keeps them, standard error stays ours.
void quietSoundLibraries() {
  sendSoundLibraryMessagesToLog();
  ::setenv("JACK_NO_START_SERVER", "1", 0);
}

thread_local bool onDeviceThread = false;

std::atomic<std::chrono::milliseconds::rep> callLimitMs{
    std::chrono::milliseconds(kCallLimit).count()};

// The device thread, and the streams it has open.
class Device {
 public:
  static Device& shared() {
    static Device* device = new Device;
    static struct Ender {
      ~Ender() { device->end(); }
    } ender;
    return *device;
  }

  template <class R>
  std::optional<R> call(std::function<R()> f) {
    if (onDeviceThread) return f();
    auto answer = std::make_shared<std::optional<R>>();
    auto task = std::make_shared<Task>();
    task->run = [this, f = std::move(f), answer] {
      R r = f();
      std::lock_guard answering(mutex_);
      *answer = r;
    };
    {
      std::unique_lock lock(mutex_);
      // A thread still inside the library that did not answer keeps it: nobody else enters
      // it until that call returns, and asking again would only wait as long for nothing.
      if (stuck_ || quit_) return std::nullopt;
      tasks_.push_back(task);
      work_.notify_all();
      answered_.wait_for(lock, callLimit(), [&] { return answer->has_value() || stuck_; });
      if (answer->has_value()) return *answer;
      // Not run yet: it never will be. Running: the device thread is stuck in it.
      task->givenUp = true;
      if (busy_) stuck_ = true;
      answered_.notify_all();
    }
    streamsLost();
    return std::nullopt;
  }

  // Every open stream is lost; the listener is told.
  void streamsLost() {
    std::function<void()> listener, beforeTelling;
    bool jack = false;
    {
      std::lock_guard lock(registryMutex_);
      for (auto& weak : open_) {
        if (auto state = weak.lock()) {
          state->lost = true;
          jack = jack || state->jack;
        }
      }
      lost_ = true;
      listener = listener_;
      beforeTelling = beforeTelling_;
    }
    if (jack) jack::serverGone();
    if (beforeTelling) beforeTelling();
    if (listener) listener();
  }

  void setListener(std::function<void()> listener) {
    std::lock_guard lock(registryMutex_);
    listener_ = std::move(listener);
  }
  void setBeforeTelling(std::function<void()> hook) {
    std::lock_guard lock(registryMutex_);
    beforeTelling_ = std::move(hook);
  }
  bool lost() const {
    std::lock_guard lock(registryMutex_);
    return lost_;
  }

  // Device thread only, from here on.
  const std::string& start() {
    if (!initialized_) {
      quietSoundLibraries();
      PaError err = Pa_Initialize();
      initialized_ = err == paNoError;
      if (!initialized_)
        error_ = std::string("PortAudio could not start: ") + Pa_GetErrorText(err);
      else if (Pa_GetDeviceCount() <= 0)
        error_ = "no sound device found (is there a sound card or sound server?)";
      else
        error_.clear();
      // Not there yet is lost: it is tried again as after a loss until it answers.
      if (!error_.empty()) {
        std::lock_guard lock(registryMutex_);
        lost_ = true;
      }
    }
    return error_;
  }
  int generation() const { return generation_; }

  // Ends the library; what a dead JACK server left started is stopped first.
  void terminate() {
    std::vector<void*> started;
    {
      std::lock_guard lock(registryMutex_);
      for (auto& weak : open_)
        if (auto s = weak.lock(); s && s->stream && s->lost && s->jack &&
                                  s->generation == generation_ &&
                                  Pa_IsStreamStopped(s->stream) != 1)
          started.push_back(s->stream);
    }
    jack::stopDeadStreams(started);
    Pa_Terminate();
    initialized_ = false;
  }
  bool current(const Stream::State& s) const { return s.generation == generation_ && !s.lost; }

  // Closes a stream let go of by its owner unless it is lost and the device has not answered
  // since; false when it is to be buried instead. One opened before the library's last
  // start went with it.
  bool close(Stream::State& s) {
    if (s.generation != generation_) return true;
    {
      std::lock_guard lock(registryMutex_);
      if (s.lost && !s.closable) return false;
    }
    closeStream(s);
    return true;
  }

  void opened(const std::shared_ptr<Stream::State>& state) {
    std::lock_guard lock(registryMutex_);
    std::erase_if(open_, [](const auto& weak) { return weak.expired(); });
    open_.push_back(state);
  }
  // A lost stream is not closed while its server may hang the close: what its callback is
  // handed stays until the device answers again (closed then) or the library ends.
  void bury(std::shared_ptr<Stream::State> state) {
    std::lock_guard lock(registryMutex_);
    graveyard_.push_back(std::move(state));
  }
  // Buries a lost stream that cannot be closed yet; false when it can be.
  bool buryUnlessClosable(const std::shared_ptr<Stream::State>& state) {
    std::lock_guard lock(registryMutex_);
    if (state->closable) return false;
    graveyard_.push_back(state);
    return true;
  }

  bool reopen() {
    bool restart = false;
    {
      std::lock_guard lock(registryMutex_);
      // An attempt whose caller stopped waiting (a start slower than kCallLimit on a loaded
      // machine) may have found the device since: starting over would only be as slow again.
      if (!lost_) return true;
      restart = initialized_ && std::all_of(open_.begin(), open_.end(), [this](const auto& weak) {
                  auto s = weak.lock();
                  return !s || s->generation != generation_ || s->jack;
                });
    }
    if (restart) {
      // The JACK host keeps the one client it made at the start, dead with its server: only
      // a new start of the library connects again. Every stream goes with it.
      terminate();
      ++generation_;
      std::lock_guard lock(registryMutex_);
      graveyard_.clear();
      open_.clear();
    }
    if (!start().empty()) return false;
    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    PaStreamParameters params{device, 1, paInt16, info->defaultHighOutputLatency, nullptr};
    PaStream* probe = nullptr;
    if (Pa_OpenStream(&probe, nullptr, &params, info->defaultSampleRate,
                      paFramesPerBufferUnspecified, paClipOff, &silence, nullptr) != paNoError)
      return false;
    Pa_CloseStream(probe);
    closeLostStreams();
    std::lock_guard lock(registryMutex_);
    lost_ = false;
    return true;
  }

 private:
  struct Task {
    std::function<void()> run;
    bool givenUp = false;  // its caller stopped waiting before it started
  };

  Device() {
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "audio-device");
      run();
    });
    jack::setNoticeListener([] { Device::shared().streamsLost(); });
  }

  // At exit. The library is ended only when nothing is stuck in it and no lost stream would
  // have to be closed on a dead server's connection (JACK's are safe, see above). A thread
  // stuck in the sound library cannot be joined: the process ends around it, and the device
  // and what its streams' callbacks are handed are never freed. Waits at most twice
  // callLimit(), whatever the server does.
  void end() {
    call<bool>([this] {
      bool clean = true;
      {
        std::lock_guard lock(registryMutex_);
        for (auto& weak : open_)
          if (auto s = weak.lock();
              s && s->lost && !s->closable && s->generation == generation_ && !s->jack)
            clean = false;
      }
      if (clean && initialized_) terminate();
      return true;
    });
    std::unique_lock lock(mutex_);
    quit_ = true;
    work_.notify_all();
    if (!stuck_ && answered_.wait_for(lock, callLimit(), [this] { return exited_; })) {
      lock.unlock();
      thread_.join();
    } else {
      thread_.detach();
    }
  }

  // The device answers again: the streams lost before it did hold no more than a dead
  // connection to their server, and each keeps a thread or two of the sound library (its
  // callback thread, a client thread) for as long as it stays open. Those buried are closed
  // now; those their owners still hold are closed when let go of. A JACK stream goes with
  // the library's next start instead (see reopen()).
  void closeLostStreams() {
    std::vector<std::shared_ptr<Stream::State>> buried;
    {
      std::lock_guard lock(registryMutex_);
      for (auto& weak : open_)
        if (auto s = weak.lock(); s && s->lost && !s->jack && s->generation == generation_)
          s->closable = true;
      std::erase_if(graveyard_, [&](auto& s) {
        if (!s->closable) return false;
        buried.push_back(std::move(s));
        return true;
      });
    }
    for (const auto& s : buried) closeStream(*s);
  }

  // A close that outlasted its caller's wait ends later: its stream, buried meanwhile, must
  // not be closed twice.
  static void closeStream(Stream::State& s) {
    if (!s.stream) return;
    if (Pa_IsStreamStopped(s.stream) != 1) Pa_AbortStream(s.stream);
    Pa_CloseStream(s.stream);
    s.stream = nullptr;
  }

  static int silence(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void*) {
    std::fill_n(static_cast<std::int16_t*>(out), frames, std::int16_t{0});
    return paContinue;
  }

  void run() {
    onDeviceThread = true;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !tasks_.empty() || quit_; });
      if (tasks_.empty()) break;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      if (task->givenUp) continue;
      busy_ = true;
      lock.unlock();
      task->run();
      lock.lock();
      // Back from the library, however long it took: the next call may enter it.
      busy_ = stuck_ = false;
      answered_.notify_all();
    }
    exited_ = true;
    answered_.notify_all();
  }

  // The device thread and its tasks. It is the only thread that enters the library, and it
  // is never replaced: while it is stuck in a call, calls fail at once.
  std::mutex mutex_;
  std::condition_variable work_, answered_;
  std::deque<std::shared_ptr<Task>> tasks_;
  std::thread thread_;
  bool busy_ = false;   // running a task
  bool stuck_ = false;  // that task's caller stopped waiting for it
  bool quit_ = false, exited_ = false;

  mutable std::mutex registryMutex_;
  std::vector<std::weak_ptr<Stream::State>> open_;
  std::vector<std::shared_ptr<Stream::State>> graveyard_;
  std::function<void()> listener_, beforeTelling_;
  bool lost_ = false;

  // Device thread only.
  bool initialized_ = false;
  std::string error_;
  int generation_ = 0;
};

}  // namespace

void setCallLimit(std::chrono::milliseconds limit) {
  callLimitMs = limit.count();
}

std::chrono::milliseconds callLimit() {
  return std::chrono::milliseconds(callLimitMs.load());
}

template <class R>
std::optional<R> call(std::function<R()> f) {
  return Device::shared().call<R>(std::move(f));
}
template std::optional<bool> call(std::function<bool()>);
template std::optional<int> call(std::function<int()>);
template std::optional<double> call(std::function<double()>);

std::string startError() {
  // The answer may come after the caller has stopped waiting: it goes where both can reach.
  auto error = std::make_shared<std::string>();
  auto answered = call<bool>([error] {
    *error = Device::shared().start();
    return true;
  });
  return answered ? *error : std::string("the sound device did not answer");
}

Stream::Stream(Direction direction, int& rate, Latency latency, PaStreamCallback* callback,
               std::shared_ptr<void> user)
    : state_(std::make_shared<State>()) {
  const bool input = direction == Direction::Input;
  const char* what = input ? "microphone" : "speaker";
  if (Device::shared().lost()) throw std::runtime_error("the sound device stopped");
  state_->user = std::move(user);
  struct Opened {
    std::string error;
    int rate = 0;
    double latency = 0;
  };
  auto opened = std::make_shared<Opened>();
  opened->rate = rate;
  auto answered = call<bool>([state = state_, opened, input, what, latency, callback] {
    Device& device = Device::shared();
    if (!device.start().empty()) {
      opened->error = device.start();
      return false;
    }
    const PaDeviceIndex index = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    if (index == paNoDevice) {
      opened->error = fmt::format("no {} found", what);
      return false;
    }
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    PaStreamParameters params{};
    params.device = index;
    params.channelCount = 1;
    params.sampleFormat = paInt16;
    params.suggestedLatency = input ? (latency == Latency::Low ? info->defaultLowInputLatency
                                                               : info->defaultHighInputLatency)
                                    : (latency == Latency::Low ? info->defaultLowOutputLatency
                                                               : info->defaultHighOutputLatency);
    const PaStreamParameters* in = input ? &params : nullptr;
    const PaStreamParameters* out = input ? nullptr : &params;
    int r = opened->rate;
    if (r == 0 || Pa_IsFormatSupported(in, out, r) != paFormatIsSupported)
      r = static_cast<int>(info->defaultSampleRate);
    PaError err = Pa_OpenStream(&state->stream, in, out, r, paFramesPerBufferUnspecified, paClipOff,
                                callback, state->user.get());
    if (err != paNoError) {
      state->stream = nullptr;
      opened->error = fmt::format("cannot open the {} at {} Hz: {}", what, r, Pa_GetErrorText(err));
      return false;
    }
    opened->rate = r;
    state->generation = device.generation();
    state->jack = host && host->type == paJACK;
    if (const PaStreamInfo* si = Pa_GetStreamInfo(state->stream))
      opened->latency = input ? si->inputLatency : si->outputLatency;
    device.opened(state);
    return true;
  });
  if (!answered) throw std::runtime_error(fmt::format("the {} did not answer", what));
  if (!*answered) throw std::runtime_error(opened->error);
  rate = opened->rate;
  outputLatency_ = opened->latency;
}

Stream::~Stream() {
  Device& device = Device::shared();
  // Let go of at once while the device is lost, whatever the stream is stuck in.
  if (state_->lost && device.buryUnlessClosable(state_)) return;
  auto closed = call<bool>([state = state_] { return Device::shared().close(*state); });
  if (!closed || !*closed) device.bury(state_);
}

PaError Stream::start() {
  if (state_->lost) return paDeviceUnavailable;
  auto result = call<int>([state = state_]() -> int {
    Device& device = Device::shared();
    if (!device.current(*state)) return paDeviceUnavailable;
    if (Pa_IsStreamStopped(state->stream) == 1) return Pa_StartStream(state->stream);
    // Started, yet its host no longer calls it: a JACK server that went away.
    return Pa_IsStreamActive(state->stream) == 0 ? paDeviceUnavailable : paNoError;
  });
  if (!result) return paDeviceUnavailable;
  // A stream that will not start (its server refuses the connection, or stopped calling it)
  // is as good as gone: the device is tried again from scratch.
  if (*result != paNoError) declareLost();
  return *result;
}

PaError Stream::stop(bool abort) {
  if (state_->lost) return paDeviceUnavailable;
  auto result = call<int>([state = state_, abort]() -> int {
    Device& device = Device::shared();
    if (!device.current(*state)) return paDeviceUnavailable;
    if (Pa_IsStreamStopped(state->stream) == 1) return paNoError;
    // Stopping a stream its host no longer calls would wait ten minutes for that server.
    if (Pa_IsStreamActive(state->stream) == 0) return paDeviceUnavailable;
    return abort ? Pa_AbortStream(state->stream) : Pa_StopStream(state->stream);
  });
  if (!result) return paDeviceUnavailable;
  if (*result == paDeviceUnavailable) declareLost();
  return *result;
}

void Stream::declareLost() {
  if (state_->lost.exchange(true)) return;
  Device::shared().streamsLost();
}

bool Stream::lost() const {
  return state_->lost;
}

double Stream::time() const {
  if (state_->lost) return 0;
  auto seconds = call<double>([state = state_]() -> double {
    return Device::shared().current(*state) ? Pa_GetStreamTime(state->stream) : 0;
  });
  return seconds.value_or(0);
}

void setLossListener(std::function<void()> listener) {
  Device::shared().setListener(std::move(listener));
}

void setBeforeTellingLoss(std::function<void()> hook) {
  Device::shared().setBeforeTelling(std::move(hook));
}

bool deviceLost() {
  return Device::shared().lost();
}

bool reopen() {
  auto back = call<bool>([] { return Device::shared().reopen(); });
  return back && *back;
}

}  // namespace qn::platform::audio::portaudio
