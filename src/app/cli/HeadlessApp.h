#pragma once
// The application without a renderer: a main loop on this thread, WAV files for the sound
// devices, alerts printed to standard error (a confirmation answered by --yes or refused),
// and SIGINT/SIGTERM ending the run through the main loop like a desktop quit.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "Application/AppHost.h"
#include "platform/Alerts.h"
#include "platform/EventLoop.h"
#include "platform/audio/FileAudioBackend.h"

namespace qn {
class SystemEventWatcher;
}

namespace qn::cli {

class HeadlessApp {
 public:
  // `audio`: the WAV files that stand for the microphone and the speaker. Throws
  // std::runtime_error when the microphone's file cannot be read.
  explicit HeadlessApp(bool confirm, platform::audio::FileAudioBackend::Options audio = {});
  ~HeadlessApp();

  // Launches the application delegate as a front end would.
  void launch();
  // Runs the main loop until `done`, the time limit or a termination signal; false when it
  // stopped for any reason but `done`.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit);
  bool interrupted() const { return interrupted_; }
  // The text of the last alert shown, for a failure message.
  const std::string& lastAlert() const { return lastAlert_; }
  EventLoop& loop() { return *loop_; }
  platform::audio::FileAudioBackend& audio() { return *audio_; }

 private:
  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<platform::audio::FileAudioBackend> audio_;
  std::shared_ptr<RecordingAlertPresenter> alerts_;
  std::unique_ptr<AppHost> host_;  // let go of in the destructor, after the termination step
  std::string lastAlert_;
  bool interrupted_ = false;
  std::unique_ptr<SystemEventWatcher> systemEvents_;  // last: its handlers reach the above
};

}  // namespace qn::cli
