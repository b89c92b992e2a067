#pragma once
// The voice changer screen: on switch, pitch slider, four modes (shift, single note, major
// scale, speed), a label naming the note or amount, the mode's help, and a Test button that
// records while held and plays the result back at once, through the message audio
// coordinator's test recording (nothing is sent). Main thread only, except the recorder's
// end-of-recording call, which arrives on the capture thread (see TestRecording).
#include <functional>
#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qn {

class MessageAudioController;

class VoiceChangerController : public ui::ViewController {
 public:
  using CoordinatorSource = std::function<MessageAudioController*()>;
  explicit VoiceChangerController(CoordinatorSource coordinator);
  ~VoiceChangerController() override;

  // A test recording stops by itself after this long, should the button never be released.
  static constexpr auto kMaxTestRecording = std::chrono::seconds(30);
  // The release lets this much more speech reach the recording.
  static constexpr auto kStopDelay = std::chrono::milliseconds(300);

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void updateValues();
  void updateLabels();
  void startTestRecording();
  void stopTestRecording();
  // On the main thread, once the recorder has ended the test.
  void testRecordingFinished(bool playing);
  void audioFinished();
  bool isRecording() const { return recording_; }

  ui::Switch& activateSwitch() { return *activateSwitch_; }
  ui::Slider& pitchSlider() { return *pitchSlider_; }
  ui::SegmentedControl& modeControl() { return *modeControl_; }
  ui::Button& testButton() { return *testButton_; }
  ui::Label& noteLabel() { return *noteLabel_; }
  ui::Label& modeHelpLabel() { return *modeHelpLabel_; }
  ui::View& dimView() { return *dimView_; }

 private:
  class TestRecording;
  void stopNow();
  void cancelTimers();

  CoordinatorSource coordinator_;
  bool recording_ = false;
  RunLoop::TimerId stopTimer_ = 0, capTimer_ = 0;
  ObserverSet observers_;
  std::shared_ptr<ui::Switch> activateSwitch_;
  std::shared_ptr<ui::Slider> pitchSlider_;
  std::shared_ptr<ui::SegmentedControl> modeControl_;
  std::shared_ptr<ui::Button> testButton_;
  std::shared_ptr<ui::Label> noteLabel_, modeHelpLabel_;
  std::shared_ptr<ui::View> dimView_;
};

}  // namespace qn
