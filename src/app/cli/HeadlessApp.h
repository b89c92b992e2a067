#pragma once
// The application without a renderer: a main loop on this thread, WAV files for the sound
// devices, alerts printed to standard error (a confirmation answered by --yes or refused),
// and SIGINT/SIGTERM ending the run through the main loop like a desktop quit (send lets a
// first one end only the recording, see runUntil).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
  // Runs the main loop until `done`, the time limit or the `interruptions`th termination
  // signal of the run; false when it stopped for any reason but `done`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit,
                int interruptions = 1);
  // The termination signals (SIGINT, SIGTERM) that have come so far.
  int interruptions() const { return interruptions_; }
  bool interrupted() const { return interruptions_ > 0; }
  // From now on alerts are held back instead of printed, so that a failure can quote the one
  // that says why in its own line: one refusal, one line. Held ones left are printed by
  // takeAlert() and at the end.
  void holdAlerts() { holding_ = true; }
  // The text of the last alert held back, for a failure line ("" when none was); the others
  // held are printed first.
  std::string takeAlert();
  // Prints the alerts held back and stops holding them.
  void showHeldAlerts();
  // Forgets the alerts held back: the failure line says what they said.
  void dropHeldAlerts() { held_.clear(); }
  EventLoop& loop() { return *loop_; }
  platform::audio::FileAudioBackend& audio() { return *audio_; }

 private:
  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<platform::audio::FileAudioBackend> audio_;
  std::shared_ptr<RecordingAlertPresenter> alerts_;
  std::unique_ptr<AppHost> host_;  // let go of in the destructor, after the termination step
  struct Shown {
    std::string line;  // as printed
    std::string text;  // as quoted
  };
  std::vector<Shown> held_;
  bool holding_ = false;
  int interruptions_ = 0;
  std::unique_ptr<SystemEventWatcher> systemEvents_;  // last: its handlers reach the above
};

}  // namespace qn::cli
