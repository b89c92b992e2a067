#pragma once
// A fresh profile for one test: a temporary folder for data and config, an EventLoop on the
// test's thread as the main loop, a recording alert presenter, a file keychain, an
// application host of its own (fresh queues, engine, poll state and delegate), no errors
// counted and none of the once-per-process alerts shown yet.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Application/AppHost.h"
#include "platform/Alerts.h"
#include "platform/EventLoop.h"

namespace qn::test {

class TestEnvironment {
 public:
  // With `virtualTime`, the main loop and the shared clock run on a VirtualClock.
  explicit TestEnvironment(bool virtualTime = false);
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  EventLoop& loop() { return *loop_; }
  VirtualClock* clock() { return clock_.get(); }  // null with real time
  RecordingAlertPresenter& alerts() { return *alerts_; }
  AppHost& host() { return *host_; }

  // Turns the main loop until `done()` or `timeout` of real time. The default only stops a
  // hang: under the sanitizers on a busy machine, a few requests to the peer can take tens of
  // seconds, and a test must not fail on time.
  bool runUntil(const std::function<bool()>& done, Duration timeout = std::chrono::seconds(60));
  // Runs what is already posted to the main loop, as its next turn would.
  void turnOnce();

 private:
  std::filesystem::path dir_;
  // HOME and the XDG folders as they were: set to folders in dir_ while the test runs, so
  // nothing (Qt's file dialog history, a default profile) lands in the real home folder.
  std::vector<std::pair<std::string, std::optional<std::string>>> homeBefore_;
  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<RecordingAlertPresenter> alerts_;
  std::unique_ptr<AppHost> host_;  // made last, let go of first
};

}  // namespace qn::test
