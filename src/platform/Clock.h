#pragma once
// Time for workers: what time it is, and pauses that end early when their operation is
// cancelled. Tests install a VirtualClock so retry pauses are recorded instead of slept.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qn {

using Duration = std::chrono::milliseconds;

// A cancellation flag that also wakes whoever is pausing on it.
class CancelToken {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  // Waits up to `d` of real time; false when cancelled before or during the wait.
  bool waitFor(std::chrono::steady_clock::duration d) const;
  // Waits until `done` answers true, the token is cancelled or `deadline` passes, asleep in
  // between, and answers `done`: whoever makes it true calls notify() afterwards.
  bool waitUntil(std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& done) const;
  void notify() const;

 private:
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
};

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
  // Pauses the calling worker; false when `token` was cancelled first.
  virtual bool sleepFor(Duration d, const CancelToken* token = nullptr) = 0;

  static Clock& shared();
  static void setShared(std::shared_ptr<Clock>);
};

class SystemClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::now();
  }
  bool sleepFor(Duration d, const CancelToken* token) override;
};

// Time that moves only when told to. A pause moves it by its length at once and is recorded.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(
      std::chrono::system_clock::time_point wallStart =
          std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)));
  TimePoint now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
  bool sleepFor(Duration d, const CancelToken* token) override;
  void advance(Duration d);
  std::vector<Duration> sleeps() const;
  void clearSleeps();

 private:
  mutable std::mutex mutex_;
  Duration elapsed_{0};
  std::chrono::system_clock::time_point wallStart_;
  std::vector<Duration> sleeps_;
};

}  // namespace qn
