/*
 * The voice changer settings screen: a switch, a mode control and a pitch slider, stored in
 * defaults and applied to Speex on each change. It also has a Test button that records while held
 * and plays the result back. A press starts a test recording through the coordinator with a
 * TestRecording delegate. A release, or the cap timer, stops it after kStopDelay. The delegate
 * hops to the main thread, and the button stays disabled from the release until playback ends or
 * until it is clear that nothing is playing. recording_ guards against a second start or stop.
 */
#include "Extras/VoiceChangerController.h"

#include <utility>

#include "Classes/AudioManagerDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/VoiceChangerSettings.h"
#include "Operations/FetchMessageOperation.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/ViewHost.h"

namespace qn {

// The recorder's delegate for one test. The end-of-recording call comes on the capture
// thread while the recorder still holds its stream: the playback copies the stream there and
// then, and the screen hears about it on the main thread, if it still exists.
class VoiceChangerController::TestRecording : public AudioManagerDelegate {
 public:
  // The screen is held weakly, so a recording that outlives it finds it gone. The coordinator
  // pointer is borrowed.
  TestRecording(std::weak_ptr<VoiceChangerController> screen, MessageAudioController* coordinator)
      : screen_(std::move(screen)), coordinator_(coordinator) {}
  void audioManagerRecordedData(AudioManager&) override {}
  void audioManagerFinishedRecording(AudioManager&) override {
    // Runs on the capture thread, where playback can still copy the recorder's stream. Only the
    // result crosses to the main thread.
    const bool playing = coordinator_->playbackRecordedAudio();
    runOnMainThread([screen = screen_, playing] {
      if (auto s = screen.lock()) s->testRecordingFinished(playing);
    });
  }

 private:
  std::weak_ptr<VoiceChangerController> screen_;
  MessageAudioController* coordinator_;  // the application's; outlives every recording
};

namespace {
const ui::Color kTestButtonBorder = ui::Color::rgba(128 / 255.0, 1.0, 128 / 255.0);
constexpr int kDimInMs = 200, kDimOutMs = 300;
}  // namespace

VoiceChangerController::VoiceChangerController(CoordinatorSource coordinator)
    : coordinator_(std::move(coordinator)) {}

// Pending timers are cancelled so that none stays queued after the screen is gone.
VoiceChangerController::~VoiceChangerController() {
  cancelTimers();
}

void VoiceChangerController::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setFrame({0, 0, 320, 367});
  root->setBackgroundColor(ui::Color::white(0.94));

  auto caption = std::make_shared<ui::Label>();
  caption->setFrame({20, 14, 180, 31});
  caption->setFont(ui::Font::boldSystem(17));
  caption->setText(localized("Voice Changer", "Voice Changer"));
  root->addSubview(caption);
  activateSwitch_ = std::make_shared<ui::Switch>();
  activateSwitch_->setIdentifier("activateSwitch");
  activateSwitch_->setFrame({272, 14, 28, 31});
  activateSwitch_->setAccessibilityLabel(caption->text());
  root->addSubview(activateSwitch_);

  modeControl_ = std::make_shared<ui::SegmentedControl>();
  modeControl_->setIdentifier("modeControl");
  modeControl_->setFrame({20, 56, 280, 32});
  modeControl_->setTitles({localized("Shift", "Shift"), localized("Note", "Note"),
                           localized("Scale", "Scale"), localized("Speed", "Speed")});
  root->addSubview(modeControl_);

  pitchSlider_ = std::make_shared<ui::Slider>();
  pitchSlider_->setIdentifier("pitchSlider");
  pitchSlider_->setFrame({20, 100, 210, 30});
  pitchSlider_->setRange(kVoiceChangerPitchMin, kVoiceChangerPitchMax);
  // A key moves one half-step (the shift rounds to them); a page, half an octave.
  pitchSlider_->setSteps(1.0 / 12, 0.5);
  pitchSlider_->setAccessibilityLabel(localized("Pitch", "Pitch"));
  root->addSubview(pitchSlider_);
  noteLabel_ = std::make_shared<ui::Label>();
  noteLabel_->setIdentifier("noteLabel");
  noteLabel_->setFrame({236, 100, 64, 30});
  noteLabel_->setAlignment(ui::TextAlignment::Center);
  noteLabel_->setFont(ui::Font::boldSystem(20));
  root->addSubview(noteLabel_);

  modeHelpLabel_ = std::make_shared<ui::Label>();
  modeHelpLabel_->setIdentifier("modeHelpLabel");
  modeHelpLabel_->setFrame({20, 140, 280, 64});
  modeHelpLabel_->setNumberOfLines(0);
  modeHelpLabel_->setFont(ui::Font::italicSystem(14));
  modeHelpLabel_->setTextColor(ui::Color::white(0.3));
  root->addSubview(modeHelpLabel_);

  dimView_ = std::make_shared<ui::View>();
  dimView_->setIdentifier("dimView");
  // Covers the whole root, so everything under it is darkened while the button is held.
  dimView_->setFillsSuperview(true);
  dimView_->setBackgroundColor(ui::Color::black(0.6));
  dimView_->setAlpha(0);
  dimView_->setHidden(true);
  root->addSubview(dimView_);

  // Above the dim view, so it stays bright while held.
  testButton_ = std::make_shared<ui::Button>();
  testButton_->setIdentifier("testButton");
  testButton_->setFrame({85, 226, 150, 110});
  testButton_->setBackgroundColor(ui::Color::white());
  testButton_->setCornerRadius(16);
  testButton_->setBorder(8, kTestButtonBorder);
  testButton_->setFont(ui::Font::boldSystem(22));
  testButton_->setTitle(localized("Test", "Test"));
  testButton_->setAccessibilityHint(
      localized("Hold to record, release to hear it", "Hold to record, release to hear it"));
  root->addSubview(testButton_);
  setLoadedView(root);
}

void VoiceChangerController::viewDidLoad() {
  std::weak_ptr<VoiceChangerController> weak =
      std::static_pointer_cast<VoiceChangerController>(shared_from_this());
  // Wraps a member function in a closure that holds the screen weakly and does nothing once the
  // screen is gone.
  auto on = [weak](void (VoiceChangerController::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) (self.get()->*action)();
    };
  };
  for (ui::Control* c : std::initializer_list<ui::Control*>{activateSwitch_.get(),
                                                            pitchSlider_.get(), modeControl_.get()})
    c->addAction(ui::ControlEvent::ValueChanged, on(&VoiceChangerController::updateValues));
  testButton_->addAction(ui::ControlEvent::TouchDown,
                         on(&VoiceChangerController::startTestRecording));
  // Every way a touch can end stops the test, so a finger slid off the button still ends it.
  for (auto event : {ui::ControlEvent::TouchUpInside, ui::ControlEvent::TouchUpOutside,
                     ui::ControlEvent::TouchCancel})
    testButton_->addAction(event, on(&VoiceChangerController::stopTestRecording));
  // The end of playback re-enables the Test button.
  observers_.add(std::string(kQuarnelAudioFinished), [weak](const Notification&) {
    if (auto self = weak.lock()) self->audioFinished();
  });
}

void VoiceChangerController::viewWillAppear(bool) {
  const auto s = VoiceChangerSettings::stored();
  activateSwitch_->setOn(s.on);
  pitchSlider_->setValue(s.pitch);
  modeControl_->setSelectedIndex(s.mode);
  updateLabels();
}

void VoiceChangerController::viewWillDisappear(bool) {
  // Leaving while held ends the test now rather than leaving the recorder running.
  if (recording_) stopNow();
}

void VoiceChangerController::updateValues() {
  auto& defaults = UserDefaults::standard();
  defaults.setBool(kVoiceChangerOnKey, activateSwitch_->isOn());
  defaults.setDouble(kVoiceChangerPitchKey, pitchSlider_->value());
  // A negative selected index is stored as 0.
  defaults.setInteger(kVoiceChangerModeKey, std::max(0, modeControl_->selectedIndex()));
  // Applied before updateLabels, which reads the tweak back from Speex, so the note label shows
  // the new values.
  setSpeexParams();
  updateLabels();
}

void VoiceChangerController::updateLabels() {
  sp_tweak_t tweak{};
  speex_get_tweak_params(&tweak);
  noteLabel_->setText(voiceChangerNoteText(tweak));
  const auto mode = UserDefaults::standard().integerForKey(kVoiceChangerModeKey);
  // When the mode has no help text, the previous text stays.
  if (auto help = voiceChangerHelpText(static_cast<int>(mode))) modeHelpLabel_->setText(*help);
}

void VoiceChangerController::startTestRecording() {
  QN_CHECK_MAIN_THREAD();
  // A second TouchDown while recording is ignored.
  if (recording_) return;
  // A test always uses the voice changer as set here.
  activateSwitch_->setOn(true);
  // updateValues also stores the forced switch state, so the changer stays on after the test.
  updateValues();
  MessageAudioController* coordinator = coordinator_ ? coordinator_() : nullptr;
  auto self = std::static_pointer_cast<VoiceChangerController>(shared_from_this());
  // When the start is refused, nothing else changes: no dimming, no timers, and recording_ stays
  // false, though the switch stays on.
  if (!coordinator ||
      !coordinator->startRecordingForTest(std::make_shared<TestRecording>(self, coordinator)))
    return;  // refused, e.g. while a message is being recorded
  recording_ = true;
  dimView_->setHidden(false);
  dimView_->animate({ui::Animation::Property::Alpha, 0, 1, kDimInMs});
  testButton_->animate({ui::Animation::Property::Scale, 1, 0.9, kDimInMs});
  std::weak_ptr<VoiceChangerController> weak = self;
  // Caps the test at kMaxTestRecording. The id is cleared before stopTestRecording so that it does
  // not cancel the timer that is running it.
  capTimer_ = RunLoop::main().postAfter(kMaxTestRecording, [weak] {
    if (auto s = weak.lock()) {
      s->capTimer_ = 0;
      s->stopTestRecording();
    }
  });
}

void VoiceChangerController::stopTestRecording() {
  QN_CHECK_MAIN_THREAD();
  if (!recording_) return;
  // Stays disabled until audioFinished turns it back on, so no new test starts over the playback.
  testButton_->setEnabled(false);
  recording_ = false;
  // A release before the cap cancels the cap timer.
  if (capTimer_) RunLoop::main().cancelTimer(std::exchange(capTimer_, 0));
  std::weak_ptr<VoiceChangerController> weak =
      std::static_pointer_cast<VoiceChangerController>(shared_from_this());
  // The recorder keeps running for kStopDelay after the release before stopNow stops it.
  stopTimer_ = RunLoop::main().postAfter(kStopDelay, [weak] {
    if (auto s = weak.lock()) {
      s->stopTimer_ = 0;
      s->stopNow();
    }
  });
  dimView_->animate({ui::Animation::Property::Alpha, 1, 0, kDimOutMs});
  testButton_->animate({ui::Animation::Property::Scale, 0.9, 1, kDimOutMs});
}

void VoiceChangerController::stopNow() {
  // Called directly when leaving the screen, which skips the delay. It cancels whichever timers
  // are pending.
  recording_ = false;
  cancelTimers();
  if (MessageAudioController* coordinator = coordinator_ ? coordinator_() : nullptr)
    coordinator->stopRecording();
}

void VoiceChangerController::cancelTimers() {
  // Returns when there is no main run loop to cancel on.
  if (!RunLoop::hasMain()) return;
  for (RunLoop::TimerId* id : {&stopTimer_, &capTimer_})
    if (*id) RunLoop::main().cancelTimer(std::exchange(*id, 0));
}

void VoiceChangerController::testRecordingFinished(bool playing) {
  QN_CHECK_MAIN_THREAD();
  // The button stays disabled while the recording plays. When nothing plays, audioFinished is
  // called at once to enable it.
  testButton_->setEnabled(false);
  dimView_->setAlpha(0);
  dimView_->setHidden(true);
  if (!playing) audioFinished();
}

void VoiceChangerController::audioFinished() {
  QN_CHECK_MAIN_THREAD();
  testButton_->setEnabled(true);
}

}  // namespace qn
