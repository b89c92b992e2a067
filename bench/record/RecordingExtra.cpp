// How much longer a message is than the talk button was held, for holds of 1, 4 and 6 s,
// right after the start and after a long run. On the virtual microphone (the default) the
// long run is 30 minutes simulated at once, in which the device loses one cycle in 20 (xruns)
// and its crystal runs 0.3% slow, and it goes on doing so during the holds. With --device the
// sound server's default microphone is used and the long run is waited out in real time.
// Each extra is split into its parts, read on the microphone's own clock: before the press
// (the buffer in progress at the press, begun before it, and what the device had not handed
// over yet) and after the release (the buffer in progress at the release). Lost cycles and a
// slow crystal make a message shorter than its hold, so the extra is the parts less what was
// lost. It reports figures and never fails on them.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchArgs.h"
#include "Classes/AudioManager.h"
#include "platform/Log.h"
#include "platform/audio/InputSources.h"
#include "platform/audio/PortAudioBackend.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "support/TestEnvironment.h"

namespace {

namespace audio = qn::platform::audio;
using Ms = std::chrono::duration<double, std::milli>;
constexpr double kBufferMs = 120;
constexpr double kFrameMs = 20;

// Passes everything through to the real backend and notes which buffers the recorder
// encoded, with their stamps.
class Tap : public audio::AudioBackend {
 public:
  explicit Tap(audio::AudioBackend& inner) : inner_(inner) {}

  std::unique_ptr<audio::InputQueue> newInputQueue(audio::PcmFormat format,
                                                   audio::InputQueue::Callback callback,
                                                   audio::OSStatus& status) override {
    auto queue = inner_.newInputQueue(
        format,
        [this, callback = std::move(callback)](audio::QueueBuffer& b, audio::HostTime t) {
          qn::AudioManager* recorder = recorder_.load();
          const int before = recorder ? recorder->buffersWritten() : 0;
          callback(b, t);
          // A count that fell was reset by a new recording: this buffer was not encoded.
          if (recorder && recorder->buffersWritten() > before) {
            audio::HostTime none = 0;
            first_.compare_exchange_strong(none, t);
            last_ = t;
          }
        },
        status);
    queue_ = queue.get();
    return queue;
  }
  std::unique_ptr<audio::OutputQueue> newOutputQueue(audio::PcmFormat format,
                                                     audio::OutputQueue::Callback callback,
                                                     audio::OSStatus& status) override {
    return inner_.newOutputQueue(format, std::move(callback), status);
  }
  audio::AudioSessionService& session() override { return inner_.session(); }
  audio::SystemSounds& sounds() override { return inner_.sounds(); }
  bool screenReaderRunning() override { return false; }

  void watch(qn::AudioManager& recorder) { recorder_ = &recorder; }
  void forget() { first_ = last_ = 0; }
  audio::HostTime firstEncoded() const { return first_; }
  audio::HostTime lastEncoded() const { return last_; }
  // Now, on the clock of the stamps and the stop.
  audio::HostTime now() const {
    audio::HostTime t = 0;
    if (queue_) (void)queue_->currentHostTime(t);
    return t;
  }

 private:
  audio::AudioBackend& inner_;
  audio::InputQueue* queue_ = nullptr;
  std::atomic<qn::AudioManager*> recorder_{nullptr};
  std::atomic<audio::HostTime> first_{0}, last_{0};
};

class Ended : public qn::AudioManagerDelegate {
 public:
  void audioManagerRecordedData(qn::AudioManager&) override {}
  void audioManagerFinishedRecording(qn::AudioManager& recorder) override {
    int records = 0;
    if (auto buffer = recorder.getDataBuffer()) {
      const auto stream = buffer->buffer();
      for (std::size_t p = 0; p < stream.size(); p += 1 + stream[p]) ++records;
    }
    records_ = records;
    ended_ = true;
  }
  bool ended() const { return ended_; }
  int records() const { return records_; }

 private:
  std::atomic<bool> ended_{false};
  std::atomic<int> records_{0};
};

// Runs the microphone: in simulated time on the virtual device, in real time on a device.
class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual void runFor(Ms d) = 0;
  virtual void runUntil(const Ended& ended) = 0;
  virtual void longRun() = 0;
  virtual std::string longRunName() const = 0;
  // Whether a hold takes real time, so that the calls around it count towards it.
  virtual bool realTime() const = 0;
};

class VirtualMicrophone : public Microphone {
 public:
  explicit VirtualMicrophone(audio::VirtualAudioBackend& backend) : backend_(backend) {}
  void runFor(Ms d) override {
    const auto end = backend_.clock().now() + static_cast<audio::HostTime>(d.count() * 1e6);
    while (backend_.clock().now() + static_cast<audio::HostTime>(kBufferMs * 1e6) <= end) cycle();
    backend_.clock().advanceTo(end);
  }
  void runUntil(const Ended& ended) override {
    for (int i = 0; i < 1000 && !ended.ended(); ++i) cycle();
  }
  void longRun() override {
    backend_.setCaptureSpeed(kSpeed);
    lossEvery_ = kLossEvery;
    runFor(std::chrono::minutes(30));
  }
  std::string longRunName() const override {
    return fmt::format("after 30 min ({} lost cycles, {:.1f}% slow)", lost_, (1 - kSpeed) * 100);
  }
  bool realTime() const override { return false; }

 private:
  static constexpr double kSpeed = 0.997;
  static constexpr int kLossEvery = 20;
  void cycle() {
    if (lossEvery_ > 0 && ++cycles_ % lossEvery_ == 0) {
      backend_.dropCaptureCycles(1);
      ++lost_;
    } else {
      backend_.deliverCaptureBuffers(1);
    }
  }
  audio::VirtualAudioBackend& backend_;
  int lossEvery_ = 0, cycles_ = 0, lost_ = 0;
};

class DeviceMicrophone : public Microphone {
 public:
  explicit DeviceMicrophone(int minutes) : minutes_(minutes) {}
  void runFor(Ms d) override { std::this_thread::sleep_for(d); }
  void runUntil(const Ended& ended) override {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ended.ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void longRun() override { std::this_thread::sleep_for(std::chrono::minutes(minutes_)); }
  std::string longRunName() const override { return fmt::format("after {} min", minutes_); }
  bool realTime() const override { return true; }

 private:
  int minutes_;
};

struct Hold {
  double extra, before, after;  // ms
};

Hold holdOnce(qn::AudioManager& recorder, Tap& tap, Microphone& mic, double seconds,
              std::mt19937& random) {
  // The press falls anywhere in a buffer.
  mic.runFor(Ms(std::uniform_real_distribution<double>(0, kBufferMs)(random)));
  tap.forget();
  auto ended = std::make_shared<Ended>();
  const audio::HostTime press = tap.now();
  const auto pressed = std::chrono::steady_clock::now();
  recorder.startRecording();
  recorder.setAudioManagerDelegate(ended);
  mic.runFor(Ms(seconds * 1000));
  const audio::HostTime release = tap.now();
  const double held =
      mic.realTime() ? Ms(std::chrono::steady_clock::now() - pressed).count() : seconds * 1000;
  recorder.stopRecording();
  mic.runUntil(*ended);
  auto signedMs = [](audio::HostTime a, audio::HostTime b) {
    return static_cast<double>(static_cast<std::int64_t>(a - b)) / 1e6;
  };
  return {ended->records() * kFrameMs - held, signedMs(press, tap.firstEncoded()),
          signedMs(tap.lastEncoded(), release) + kBufferMs};
}

void report(std::string_view run, double seconds, const std::vector<Hold>& holds) {
  auto column = [&](double Hold::*part) {
    double sum = 0, lo = 1e9, hi = -1e9;
    for (const auto& h : holds) {
      sum += h.*part;
      lo = std::min(lo, h.*part);
      hi = std::max(hi, h.*part);
    }
    return fmt::format("{:6.0f} [{:5.0f},{:5.0f}]", sum / static_cast<double>(holds.size()), lo,
                       hi);
  };
  fmt::print("{:<40} {:3.0f} s {:3}  {}   {}   {}\n", run, seconds, holds.size(),
             column(&Hold::extra), column(&Hold::before), column(&Hold::after));
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr std::string_view kUsage =
      "usage: bench_recording_extra [--device [MINUTES]]\n"
      "How much longer a message is than the hold, for holds of 1, 4 and 6 s, right after\n"
      "the start and after a long run, split into the part before the press and the part\n"
      "after the release (ms, mean [min, max]).\n"
      "  (none)             the virtual microphone; the long run is 30 minutes simulated at\n"
      "                     once with one cycle in 20 lost and a crystal 0.3% slow\n"
      "  --device [MINUTES] the default microphone (a sound server); the long run is\n"
      "                     MINUTES of real time (default 30)\n";
  const bool device = argc > 1 && std::string_view(argv[1]) == "--device";
  // The arguments after --device, behind the program's name.
  std::vector<char*> rest{argv[0]};
  if (device) rest.insert(rest.end(), argv + 2, argv + argc);
  qn::bench::BenchArgs args(device ? static_cast<int>(rest.size()) : argc,
                            device ? rest.data() : argv, kUsage);
  const int minutes = device ? args.optionalCount(30) : 30;
  if (!device) args.none();

  qn::test::TestEnvironment env(!device);
  qn::setLogSink([](std::string_view) {});  // the product's log lines are not this output
  std::unique_ptr<audio::AudioBackend> backend;
  std::unique_ptr<Microphone> mic;
  try {
    if (device) {
      backend = audio::makePortAudioBackend(env.loop());
      mic = std::make_unique<DeviceMicrophone>(minutes);
    } else {
      auto virtualBackend = std::make_unique<audio::VirtualAudioBackend>(env.loop());
      virtualBackend->setInputSource(audio::sineSource(440, 6000));
      mic = std::make_unique<VirtualMicrophone>(*virtualBackend);
      backend = std::move(virtualBackend);
    }
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_recording_extra: {}\n", e.what());
    return 1;
  }
  backend->session().setCategory(audio::Category::PlayAndRecord);
  Tap tap(*backend);
  qn::AudioManager recorder(tap);
  tap.watch(recorder);
  if (!recorder.wakeup()) {
    fmt::print(stderr, "bench_recording_extra: the microphone did not start\n");
    return 1;
  }

  const int repeats = device ? 3 : 20;
  std::mt19937 random(7);
  fmt::print("{:<40} {:>5} {:>3}  {:^19}   {:^19}   {:^19}\n", "run (ms, mean [min, max])", "hold",
             "n", "extra", "before the press", "after the release");
  auto round = [&](const std::string& run) {
    for (double seconds : {1.0, 4.0, 6.0}) {
      std::vector<Hold> holds;
      for (int i = 0; i < repeats; ++i)
        holds.push_back(holdOnce(recorder, tap, *mic, seconds, random));
      report(run, seconds, holds);
    }
  };
  round("right after the start");
  std::fflush(stdout);
  mic->longRun();
  round(mic->longRunName());
  return 0;
}
