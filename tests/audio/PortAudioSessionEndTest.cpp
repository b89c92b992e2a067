// The PortAudio session ending while a loss of the sound device is being told, on ALSA's
// null device (see the main() of PortAudioDeviceTest.cpp). Any thread that finds streams lost
// tells the session's listener, after letting go of the library's lock: the session can end
// in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PortAudioTestDevice.h"
#include "platform/RunLoop.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/audio/PortAudioLibrary.h"
#include "support/TestEnvironment.h"

namespace qn::test {
namespace {

namespace audio = platform::audio;

int silence(const void*, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
            PaStreamCallbackFlags, void*) {
  std::fill_n(static_cast<std::int16_t*>(out), frames, std::int16_t{0});
  return paContinue;
}

// The test's main loop as the backend sees it: counts what is posted to it.
class CountedLoop : public RunLoop {
 public:
  explicit CountedLoop(RunLoop& inner) : inner_(inner) {}
  void post(Task task) override {
    ++posts;
    inner_.post(std::move(task));
  }
  TimerId postAfter(Duration delay, Task task) override {
    return inner_.postAfter(delay, std::move(task));
  }
  void cancelTimer(TimerId id) override { inner_.cancelTimer(id); }
  bool isLoopThread() const override { return inner_.isLoopThread(); }
  Clock::TimePoint now() const override { return inner_.now(); }
  void run() override { inner_.run(); }
  void quit() override { inner_.quit(); }
  bool runUntil(const std::function<bool()>& done, Duration timeout) override {
    return inner_.runUntil(done, timeout);
  }

  std::atomic<int> posts{0};

 private:
  RunLoop& inner_;
};

// Declares `stream` lost on a thread of its own, which stops between taking the loss
// listener and telling it until let go of. Nothing else tells a loss meanwhile.
class HeldTeller {
 public:
  explicit HeldTeller(audio::portaudio::Stream& stream) {
    audio::portaudio::setBeforeTellingLoss([this] {
      if (held_.exchange(true)) return;
      paused_.set_value();
      released_.wait();
    });
    thread_ = std::thread([&stream] { stream.declareLost(); });
  }
  ~HeldTeller() {
    finish();
    audio::portaudio::setBeforeTellingLoss({});
  }
  HeldTeller(const HeldTeller&) = delete;
  HeldTeller& operator=(const HeldTeller&) = delete;

  // The bound only stops a hang.
  bool paused() {
    return pausedAnswer_.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }
  // Lets it tell the listener, and waits until it has.
  void finish() {
    if (!thread_.joinable()) return;
    release_.set_value();
    thread_.join();
  }

 private:
  std::atomic<bool> held_{false};
  std::promise<void> paused_, release_;
  std::future<void> pausedAnswer_ = paused_.get_future();
  std::shared_future<void> released_ = release_.get_future().share();
  std::thread thread_;
};

// A thread finds a stream lost and has taken the session's listener when the backend, and
// the session with it, is let go of; then it tells the listener. A listener that reaches into
// the ended session reads freed memory (AddressSanitizer stops there) and posts the loss for
// it to the main loop. The loss still counts: the next session finds the device lost, then
// back once it answers.
TEST(PortAudioSessionEndTest, ALossToldAsTheSessionEndsReachesNothingOfIt) {
  TestEnvironment env;
  CountedLoop loop(env.loop());
  std::string error;
  auto backend = audio::makeAudioBackend({.backend = "portaudio"}, loop, error);
  ASSERT_TRUE(backend) << error;
  int rate = 48000;
  auto stream = std::make_unique<audio::portaudio::Stream>(audio::portaudio::Direction::Output,
                                                           rate, audio::portaudio::Latency::High,
                                                           &silence, nullptr);
  {
    HeldTeller teller(*stream);
    ASSERT_TRUE(teller.paused()) << "the loss was not told";
    backend.reset();
    const int posts = loop.posts;
    teller.finish();
    EXPECT_EQ(loop.posts, posts) << "the loss was posted for the ended session";
  }
  stream.reset();

  auto next = audio::makeAudioBackend({.backend = "portaudio"}, env.loop(), error);
  ASSERT_TRUE(next) << error;
  std::vector<bool> lost;
  recordLoss(*next, lost);
  ASSERT_TRUE(env.runUntil([&] { return lost.size() == 2; }))
      << "the device was not reported lost, then back";
  EXPECT_EQ(lost, (std::vector<bool>{true, false}));
  next.reset();
}

}  // namespace
}  // namespace qn::test
