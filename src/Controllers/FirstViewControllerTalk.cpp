// The talk button: a press records to the current recipient until the release, a countdown
// ends a recording that runs 30 seconds (faster when the voice changer speeds the voice up),
// and the uploads in flight keep their conversation's row animated.
#include <fmt/format.h>

#include <chrono>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/ConversationMapView.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/ReportErrorOperation.h"
#include "codec/tweak_pitch.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
// Duration in milliseconds of every overlay fade and of the button's shrink and regrow.
constexpr int kOverlayFadeMs = 100;
constexpr int kFlashMs = 900;
// While held, the talk button is scaled down to 90%; talkButtonUp scales it from this value back
// to 1.
constexpr double kHeldScale = 0.9;
// After a release, recording keeps running for 200 ms before stopRecording runs; a new press
// within that window cancels the pending stop.
constexpr std::chrono::milliseconds kReleaseTail{200};

// Fades from the view's present alpha, so a fade that starts mid-animation does not jump.
void fade(const std::shared_ptr<ui::View>& view, double to) {
  view->animate({ui::Animation::Property::Alpha, view->alpha(), to, kOverlayFadeMs});
}

// The countdown's period: one second, or shorter while the voice changer speeds capture up.
std::chrono::milliseconds tickInterval() {
  // Example: with the tweak enabled and speedFactor 2, a tick is 1000 / 2 = 500 ms. A factor of 0
  // or below, or a disabled tweak, keeps the 1000 ms period.
  sp_tweak_t tweak{};
  speex_get_tweak_params(&tweak);
  if (tweak.enabled && tweak.speedFactor > 0)
    return std::chrono::milliseconds(static_cast<long>(1000.0 / tweak.speedFactor));
  return std::chrono::milliseconds(1000);
}
}  // namespace

// The limit is kRecordingSeconds ticks of tickInterval, so at speedFactor 2 each tick lasts 500 ms
// and the limit is half of kRecordingSeconds in real seconds.
std::chrono::milliseconds FirstViewController::recordingLimit() {
  return kRecordingSeconds * tickInterval();
}

void FirstViewController::talkButtonDown() {
  QN_CHECK_MAIN_THREAD();
  // A stop that a quick release scheduled would end this new recording at once.
  stopTimer_.invalidate();
  // Ends any recording that is still running, for example one in its release tail; it returns at
  // once when nothing is recording.
  stopRecording();
  // Offline or unregistered: nothing starts and the overlay stays hidden.
  if (!NetworkClient::checkOnlineAndRegistered()) return;
  // startRecording checks this flag. If anything clears it before the deferred start runs, the
  // start is counted as "interrupted".
  isRecording_ = true;
  // Alpha is zeroed before the views are unhidden, so the fades below start from transparent.
  v_.dimView->setAlpha(0);
  v_.recipientVanityImage->setAlpha(0);
  v_.voiceChangerOnLabel->setHidden(!UserDefaults::standard().boolForKey(kVoiceChangerOnKey));
  v_.dimView->setHidden(false);
  v_.recipientVanityImage->setHidden(false);
  fade(v_.dimView, 1);
  v_.pushTalkButton->animate({ui::Animation::Property::Scale, 1, kHeldScale, kOverlayFadeMs});
  // With no recipient, an empty ID is passed. The recipient image fades in only when a plate comes
  // back.
  const auto plate = MainAppDelegate::shared().getVanityPlateForUserID(
      currentRecipientID().value_or(""), true, true);
  fade(v_.recipientVanityImage, plate ? 1 : 0);
  // A zero-delay timer defers the start, so this handler returns first. It uses its own timer,
  // separate from stopTimer_.
  startTimer_.scheduleOnce(std::chrono::milliseconds(0), [this] { startRecording(); });
}

void FirstViewController::startRecording() {
  hideHelpFriendView();
  adEnableTimer().invalidate();  // a banner that was due is not shown
  if (!isRecording_) {
    Analytics::shared().event("record", "interrupted");
    return;
  }
  std::optional<Location> location;
  // The location is attached only while the map is visible and present; otherwise it stays empty.
  if (isMapVisible() && mapView_) location = mapView_->myLastLocation();
  // coordinator_ is a getter that may be unset or may return null; both mean recording cannot
  // start.
  MessageAudioController* coordinator = coordinator_ ? coordinator_() : nullptr;
  if (!coordinator || !coordinator->startRecordingWithLocation(location)) {
    // A failed start resets the overlay and the flag without asking the coordinator to stop.
    notifyStopRecording();
    return;
  }
  // The countdown counts ticks. These equal seconds only when the voice changer is not speeding
  // capture up.
  recordingSecsLeft_ = kRecordingSeconds;
  recordingTimer_.scheduleRepeating(tickInterval(), [this] { recordingTimerTick(); });
}

void FirstViewController::recordingTimerTick() {
  // -1, set by notifyStopRecording, means no countdown; ticks that arrive after the stop do
  // nothing.
  const int v = recordingSecsLeft_;
  if (v < 0) return;
  recordingSecsLeft_ = v - 1;
  // Starting from N, tick k sees v = N - k + 1, so v == 1 on tick N. The recording is therefore
  // cut off exactly at recordingLimit().
  if (v == 1) {
    recordingTimer_.invalidate();
    stopRecording();
    if (auto* coordinator = coordinator_ ? coordinator_() : nullptr)
      coordinator->playSoundNamed("quarnalert_reject");
    Analytics::shared().event("record", "toolong");
  } else if (v >= 2 && v <= 6) {
    // The last five seconds: the overlay flashes white and fades back to its colour.
    ui::Animation flash;
    flash.property = ui::Animation::Property::Background;
    flash.fromColor = ui::Color::white();
    // The flash fades back to the overlay's current colour; notifyStopRecording restores dimColor
    // in case a flash is still running.
    flash.toColor = v_.dimView->backgroundColor();
    flash.durationMs = kFlashMs;
    v_.dimView->animate(flash);
  }
}

void FirstViewController::talkButtonUp() {
  QN_CHECK_MAIN_THREAD();
  // The button always comes back, also after the countdown ended the recording itself.
  fade(v_.dimView, 0);
  fade(v_.recipientVanityImage, 0);
  v_.pushTalkButton->animate({ui::Animation::Property::Scale, kHeldScale, 1, kOverlayFadeMs});
  // If the countdown already ended the recording, no stop is scheduled.
  if (!isRecording_) return;
  stopTimer_.scheduleOnce(kReleaseTail, [this] { stopRecording(); });
}

void FirstViewController::talkButtonCancel() {
  QN_CHECK_MAIN_THREAD();
  // A cancelled touch is logged and counted, then handled exactly like a release.
  log("talkButtonCancel: {}", v_.pushTalkButton->identifier());
  Analytics::shared().event("record", "touch", "cancel");
  talkButtonUp();
}

void FirstViewController::stopRecording() {
  // This guard makes the stop idempotent. It is reached from a new press, from the last tick and
  // from the release tail.
  if (!isRecording_) return;
  if (auto* coordinator = coordinator_ ? coordinator_() : nullptr) coordinator->stopRecording();
  notifyStopRecording();
  isRecording_ = false;
}

void FirstViewController::notifyStopRecording() {
  QN_CHECK_MAIN_THREAD();
  isRecording_ = false;
  v_.dimView->setHidden(true);
  v_.dimView->setAlpha(0);
  v_.recipientVanityImage->setHidden(true);
  v_.recipientVanityImage->setAlpha(0);
  // The countdown timer is stopped and the counter set to -1, so a tick already queued is ignored.
  recordingTimer_.invalidate();
  v_.dimView->setBackgroundColor(MainScreenViews::dimColor());
  recordingSecsLeft_ = -1;
  // Ads are considered again only once recording has ended.
  checkIfShouldEnableAdsAfter(ads().shortRefreshSecs());
}

void FirstViewController::notifyJobStarted(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  // Before a new row is marked, the previously marked row is cleared and reloaded.
  removeOldSubmittedState();
  // The job is counted even when it has no recipient or conversation, keeping it balanced with
  // notifyJobFinished.
  ++numJobsOutgoing_;
  const auto* recipient = n.objectAs<Contact>();
  if (!recipient || !context_) return;
  Conversation* c = MainAppDelegate::fetchConversationForContact(*recipient, std::nullopt,
                                                                 *context_, false, false);
  if (!c) return;
  // Only the most recently started job's conversation is animated.
  submittingConversation_ = c->objectID();
  reloadConversationRow(c->objectID());
}

void FirstViewController::notifyJobFinished(const Notification&) {
  QN_CHECK_MAIN_THREAD();
  // This is a post-decrement, so `before` holds the old count. When the last job finishes (1
  // becomes 0), the marked row is cleared.
  const int before = numJobsOutgoing_--;
  if (before == 1) removeOldSubmittedState();
  // Example: a finish arriving at count 0 reports "Num jobs outgoing == -1" and clamps the count
  // back to 0.
  if (numJobsOutgoing_ < 0) {
    reportNonFatal(fmt::format("Num jobs outgoing == {}", numJobsOutgoing_));
    numJobsOutgoing_ = 0;
  }
}

void FirstViewController::removeOldSubmittedState() {
  if (!submittingConversation_) return;
  const auto id = *submittingConversation_;
  // The mark is cleared before the reload, so the reloaded row no longer shows as submitting.
  submittingConversation_.reset();
  reloadConversationRow(id);
}

}  // namespace qn
