/*
 * Shows the message cleanup settings, which are kept in the user defaults, and runs the expiry
 * they describe. Slider positions 0 to 11 become day counts through
 * CleanupOptionsController::daysForIndex. Any change to a control saves all three settings,
 * rewrites the description and recounts the expirable messages on a later turn of the main loop.
 * The button starts a run that expireLoop performs in short turns, each posted back to the main
 * loop and saved. Pressing the button again, running out of messages or leaving the screen goes
 * through stopExpiring, which saves and tells the main screen when conversations were removed.
 * loadView creates the views before viewDidLoad wires them, and expirer_ exists only from
 * viewDidLoad on; until then isExpiring is false.
 */
#include "Extras/CleanupOptionsScreen.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Clock.h"
#include "platform/Localization.h"
#include "platform/NotificationCenter.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/LayoutView.h"

namespace qn {

namespace {
// The top of the slider's 0..11 range, meaning no expiry.
constexpr int kNeverIndex = 11;
// The slider position stored on the first visit, along with keeping favourites.
constexpr int kFirstTimeIndex = 8;  // 60 days

// Fills a localised format's one "%d" or "%@".
std::string fill(std::string_view key, std::string_view value) {
  // The key doubles as its own default text in the "Localizable" table.
  std::string text = localized(key, key, "Localizable");
  // "%d" is tried before "%@", and only the first match is replaced; text with neither marker
  // comes back as it is.
  for (std::string_view marker : {"%d", "%@"})
    if (auto at = text.find(marker); at != std::string::npos)
      return text.replace(at, marker.size(), value);
  return text;
}

// A hyphen between two letters joins them with a non-breaking hyphen, so a wrapped line never
// ends in "on-" with "demand" under it.
std::string keepHyphenatedWordsWhole(std::string text) {
  const auto isLetter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (std::size_t at = 1; at + 1 < text.size(); ++at)
    if (text[at] == '-' && isLetter(text[at - 1]) && isLetter(text[at + 1]))
      text.replace(at, 1, "\u2011");
  return text;
}
}  // namespace

// A null context is replaced with the application's context in viewDidLoad.
CleanupOptionsScreen::CleanupOptionsScreen(store::ObjectContext* context) : context_(context) {}

std::string CleanupOptionsScreen::expirationText(int index, bool autoExpire, bool keepFavorites) {
  std::string text;
  // Position 11 or above, and 0 or below, each get a fixed sentence; positions 1..10 name their
  // day count.
  if (index >= kNeverIndex)
    text = localized("No messages will be expired", "No messages will be expired", "Localizable");
  else if (index <= 0)
    text = localized("All messages will be expired", "All messages will be expired", "Localizable");
  else
    text = fill("Messages older than %d days will be expired",
                std::to_string(CleanupOptionsController::daysForIndex(index)));
  // When nothing expires, the switches don't change the sentence. For example, position 11 gives
  // "No messages will be expired.", while position 3 with both switches on gives the days
  // sentence, then " whenever the app exits (except for favorites)."
  if (index < kNeverIndex) {
    text = fill(autoExpire ? "%@ whenever the app exits" : "%@ on-demand", text);
    if (keepFavorites) text = fill("%@ (except for favorites)", text);
  }
  // The full stop goes on last so it follows the favourites clause.
  return fill("%@.", text);
}

std::shared_ptr<ui::Label> CleanupOptionsScreen::captioned(ui::View& root, const std::string& text,
                                                           double y) {
  auto caption = std::make_shared<ui::Label>();
  // Captions sit on the left at the same y as the switch beside them at x 272.
  caption->setFrame({20, y, 190, 31});
  caption->setFont(ui::Font::boldSystem(16));
  caption->setText(text);
  root.addSubview(caption);
  return caption;
}

void CleanupOptionsScreen::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setFrame({0, 0, 320, 367});
  root->setBackgroundColor(ui::Color::white(0.94));

  expirationLabel_ = std::make_shared<ui::Label>();
  expirationLabel_->setIdentifier("expirationLabel");
  expirationLabel_->setFrame({20, 12, 280, 64});
  expirationLabel_->setNumberOfLines(0);
  expirationLabel_->setAlignment(ui::TextAlignment::Center);
  expirationLabel_->setFont(ui::Font::system(15));
  root->addSubview(expirationLabel_);

  expireDaysSlider_ = std::make_shared<ui::Slider>();
  expireDaysSlider_->setIdentifier("expireDaysSlider");
  expireDaysSlider_->setFrame({20, 84, 280, 30});
  expireDaysSlider_->setAccessibilityLabel(localized("Message age", "Message age"));
  root->addSubview(expireDaysSlider_);

  captioned(*root, localized("Expire at exit", "Expire at exit"), 130);
  autoExpireSwitch_ = std::make_shared<ui::Switch>();
  autoExpireSwitch_->setIdentifier("autoExpireSwitch");
  autoExpireSwitch_->setFrame({272, 130, 28, 31});
  root->addSubview(autoExpireSwitch_);

  captioned(*root, localized("Keep favorites", "Keep favorites"), 172);
  keepFavoritesSwitch_ = std::make_shared<ui::Switch>();
  keepFavoritesSwitch_->setIdentifier("keepFavoritesSwitch");
  keepFavoritesSwitch_->setFrame({272, 172, 28, 31});
  root->addSubview(keepFavoritesSwitch_);

  expireMessagesButton_ = std::make_shared<ui::Button>();
  expireMessagesButton_->setIdentifier("expireMessagesButton");
  expireMessagesButton_->setStyle(ui::Button::Style::RoundedRect);
  expireMessagesButton_->setFrame({20, 222, 280, 44});
  expireMessagesButton_->setFont(ui::Font::boldSystem(16));
  root->addSubview(expireMessagesButton_);

  computingIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::Gray);
  computingIndicator_->setFrame({150, 276, 20, 20});
  root->addSubview(computingIndicator_);

  progressTrack_ = std::make_shared<ui::View>();
  progressTrack_->setIdentifier("progressView");
  progressTrack_->setFrame({20, 306, 280, 9});
  progressTrack_->setBackgroundColor(ui::Color::white(0.8));
  progressTrack_->setCornerRadius(4);
  // Hidden until a run starts. setProgress sizes the fill inside it.
  progressTrack_->setHidden(true);
  progressFill_ = std::make_shared<ui::View>();
  progressFill_->setBackgroundColor(ui::Color::rgba(0.2, 0.45, 0.85));
  progressFill_->setCornerRadius(4);
  progressTrack_->addSubview(progressFill_);
  root->addSubview(progressTrack_);
  setLoadedView(root);
}

void CleanupOptionsScreen::viewDidLoad() {
  if (!context_) context_ = MainAppDelegate::shared().managedObjectContext();
  expirer_ = std::make_unique<CleanupOptionsController>(*context_,
                                                        CleanupOptionsController::Run::OnDemand);
  auto& defaults = UserDefaults::standard();
  // A missing stored age marks the first visit. Keep favourites is then turned on and position 8
  // stored; expiry at exit stays at whatever boolForKey gives for a missing key.
  if (!defaults.objectForKey(kCleanupExpireDaysKey)) {
    defaults.setBool(kCleanupKeepFavoritesKey, true);
    defaults.setInteger(kCleanupExpireDaysKey, kFirstTimeIndex);
  }
  // The range matches the two fixed sentences in expirationText: 0 is "all" and 11 is "never".
  expireDaysSlider_->setRange(0, kNeverIndex);
  // A key moves one age at a time (a week, a month, ...); a page, three.
  expireDaysSlider_->setSteps(1, 3);
  expireDaysSlider_->setValue(static_cast<double>(defaults.integerForKey(kCleanupExpireDaysKey)));
  autoExpireSwitch_->setOn(defaults.boolForKey(kCleanupAutoExpireKey));
  keepFavoritesSwitch_->setOn(defaults.boolForKey(kCleanupKeepFavoritesKey));

  // shared_from_this requires the screen to be owned by a shared_ptr by the time viewDidLoad runs.
  // The weak pointer keeps the controls' actions from owning the screen.
  std::weak_ptr<CleanupOptionsScreen> weak =
      std::static_pointer_cast<CleanupOptionsScreen>(shared_from_this());
  // Wraps a member function in a closure that does nothing once the screen is gone.
  auto on = [weak](void (CleanupOptionsScreen::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) (self.get()->*action)();
    };
  };
  for (ui::Control* c : std::initializer_list<ui::Control*>{
           expireDaysSlider_.get(), autoExpireSwitch_.get(), keepFavoritesSwitch_.get()})
    c->addAction(ui::ControlEvent::ValueChanged, on(&CleanupOptionsScreen::updateValues));
  expireMessagesButton_->addAction(ui::ControlEvent::TouchUpInside,
                                   on(&CleanupOptionsScreen::toggleExpiring));
  updateLabels();
  // The count is one query: the button has its title as the screen comes in, rather than
  // only once it is in (it is counted again then).
  computeMessages();
}

void CleanupOptionsScreen::viewDidAppear(bool) {
  updateMessageList();
}

void CleanupOptionsScreen::viewWillDisappear(bool) {
  // Leaving mid-run keeps and saves what was deleted.
  if (isExpiring()) stopExpiring();
}

void CleanupOptionsScreen::updateLabels() {
  // The slider value is truncated, so 7.9 reads as position 7. updateValues stores the same
  // truncation.
  const int index = static_cast<int>(expireDaysSlider_->value());
  const std::string text =
      expirationText(index, autoExpireSwitch_->isOn(), keepFavoritesSwitch_->isOn());
  // Only the displayed text gets non-breaking hyphens; the announcement gets the plain text.
  expirationLabel_->setText(keepHyphenatedWordsWhole(text));
  QNUIUtils::accessibilityAnnouncement(text);
}

void CleanupOptionsScreen::updateValues() {
  auto& defaults = UserDefaults::standard();
  defaults.setBool(kCleanupAutoExpireKey, autoExpireSwitch_->isOn());
  defaults.setBool(kCleanupKeepFavoritesKey, keepFavoritesSwitch_->isOn());
  defaults.setInteger(kCleanupExpireDaysKey, static_cast<int>(expireDaysSlider_->value()));
  updateLabels();
  updateMessageList();
}

void CleanupOptionsScreen::updateMessageList() {
  // No recount during a run, while the button reads "Stop Expiring".
  if (isExpiring()) return;
  // The indicator starts now, and the count comes on a later turn of the main loop, which stops it
  // in computeMessages.
  computingIndicator_->startAnimating();
  std::weak_ptr<CleanupOptionsScreen> weak =
      std::static_pointer_cast<CleanupOptionsScreen>(shared_from_this());
  RunLoop::main().post([weak] {
    if (auto self = weak.lock()) self->computeMessages();
  });
}

void CleanupOptionsScreen::computeMessages() {
  if (isExpiring()) return;
  // Counted, not listed: the list is made when the button starts a run.
  const auto count = expirer_->countExpiredMessages();
  // A count of 42 titles the button "Expire 42 Messages Now". A count of 0 gives the "nothing to
  // expire" title and disables the button.
  expireMessagesButton_->setTitle(
      count > 0 ? fill("Expire %d Messages Now", std::to_string(count))
                : localized("No Messages To Expire", "No Messages To Expire", "Localizable"));
  expireMessagesButton_->setEnabled(count > 0);
  computingIndicator_->stopAnimating();
}

void CleanupOptionsScreen::toggleExpiring() {
  QN_CHECK_MAIN_THREAD();
  if (isExpiring()) {
    stopExpiring();
    return;
  }
  startExpiring();
  // The first turn runs at once; expireLoop posts any later turns.
  expireLoop();
}

void CleanupOptionsScreen::startExpiring() {
  QN_CHECK_MAIN_THREAD();
  expirer_->startExpiring();
  setProgress(0);
  progressTrack_->setHidden(false);
  expireMessagesButton_->setTitle(localized("Stop Expiring", "Stop Expiring", "Localizable"));
  expireMessagesButton_->setEnabled(true);
}

void CleanupOptionsScreen::expireLoop() {
  // A turn's share: what fits in a few milliseconds, saved at once. Neither the deleting nor
  // one save of a whole long run (seconds for 90,000 messages) may hold the window, and a
  // turn ends often enough for the button to stop the run at once.
  constexpr int kMostPerTurn = 100;
  constexpr auto kTurnBudget = std::chrono::milliseconds(12);
  const auto start = Clock::shared().now();
  int deleted = 0;
  // A turn ends after 100 deletions, after 12 ms or when expireNextMessage returns false. The
  // clock is read before each deletion, so one slow deletion can carry a turn past the budget.
  while (deleted < kMostPerTurn && Clock::shared().now() - start < kTurnBudget &&
         expirer_->expireNextMessage())
    ++deleted;
  // Any turn that deletes nothing ends the run, including the turn after the list runs out.
  // stopExpiring then makes the final save and sends the refresh.
  if (deleted == 0) {
    stopExpiring();
    return;
  }
  MainAppDelegate::saveContext(context_);
  // With 250 of 1000 listed messages expired the fraction is 0.25.
  setProgress(static_cast<double>(expirer_->expiredCount()) /
              static_cast<double>(expirer_->listedCount()));
  std::weak_ptr<CleanupOptionsScreen> weak =
      std::static_pointer_cast<CleanupOptionsScreen>(shared_from_this());
  RunLoop::main().post([weak] {
    // A stop pressed between turns leaves isExpiring false, so the posted turn does nothing.
    if (auto self = weak.lock(); self && self->isExpiring()) self->expireLoop();
  });
}

void CleanupOptionsScreen::stopExpiring() {
  QN_CHECK_MAIN_THREAD();
  progressTrack_->setHidden(true);
  expirer_->stopExpiring();
  MainAppDelegate::saveContext(context_);
  // The main screen may hold the selection of a conversation that is gone now.
  if (expirer_->deletedConversations())
    NotificationCenter::defaultCenter().post(std::string(kQuarnelContextRefresh));
  // The run has ended, so this recount goes ahead.
  updateMessageList();
}

void CleanupOptionsScreen::setProgress(double fraction) {
  progress_ = std::clamp(fraction, 0.0, 1.0);
  const auto track = progressTrack_->frame();
  // On a 280-wide track, 0.25 gives a fill 70 wide.
  progressFill_->setFrame({0, 0, std::round(track.width * progress_), track.height});
}

}  // namespace qn
