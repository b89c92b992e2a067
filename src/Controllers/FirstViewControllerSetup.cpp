// The frame of the main screen: building it, the notifications it follows, appearing and
// the application's state, the toolbar's speaker and voice-changer toggles with the
// Bluetooth indication, the help bubbles shown until dismissed once, and the network
// activity indicator.
#include "Classes/AudioSession.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Classes/UserStatusControl.h"
#include "Controllers/ConversationMapView.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/FetchMessageOperation.h"
#include "Operations/SubmitJobOperation.h"
#include "codec/tweak_pitch.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/audio/AudioSessionService.h"
#include "platform/store/ObjectURI.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

namespace qn {

namespace {
// The interval at which updateNetworkActivity polls the network operation queue.
constexpr std::chrono::milliseconds kNetworkActivityInterval{500};

ui::Color enabledColor() {
  return ui::Color::rgba(1, 1, 0);
}
}  // namespace

// coordinator_ is kept as a source and called when needed; updateAudioManagerSettings allows it to
// return null.
FirstViewController::FirstViewController(CoordinatorSource messageAudioController, AdsPolicy* ads)
    : AdsController(ads), coordinator_(std::move(messageAudioController)) {
  setTitle(localized("Talk", "Talk", "Localizable"));
  setTabBarItem({localized("Talk", "Talk", "Localizable"), "talk-tab.png", std::nullopt});
}

FirstViewController::~FirstViewController() {
  // The registry observer captures this, so it must be removed before the controller goes away.
  if (stateObserver_) ScreenStateRegistry::shared().removeObserver(stateObserver_);
}

void FirstViewController::loadView() {
  v_ = MainScreenViews::build();
  setAdContainerView(v_.adContainerView);
  setLoadedView(v_.root);
}

void FirstViewController::viewDidLoad() {
  auto& v = v_;
  v.selectRecipientButton->setCornerRadius(8);
  v.selectRecipientButton->setBorder(1, ui::Color::white(2.0 / 3));
  v.pushTalkButton->setCornerRadius(12);
  v.pushTalkButton->setBorder(4, ui::Color::rgba(1.0, 0.6392157, 0.13333334));
  // makeToolbar must run before setReplayButtonHighlighted: with no items, toolbarItem returns a
  // blank item and setToolbarItem discards the write.
  makeToolbar();
  setReplayButtonHighlighted(false);

  v.pushTalkButton->addAction(ui::ControlEvent::TouchDown, [this] { talkButtonDown(); });
  v.pushTalkButton->addAction(ui::ControlEvent::TouchUpInside, [this] { talkButtonUp(); });
  v.pushTalkButton->addAction(ui::ControlEvent::TouchUpOutside, [this] { talkButtonUp(); });
  v.pushTalkButton->addAction(ui::ControlEvent::TouchCancel, [this] { talkButtonCancel(); });
  v.selectRecipientButton->addAction(ui::ControlEvent::TouchUpInside,
                                     [this] { chooseRecipient(false); });
  v.recipientSearchButton->addAction(ui::ControlEvent::TouchUpInside,
                                     [this] { chooseRecipient(true); });
  v.helpRecipientClose->addAction(ui::ControlEvent::TouchUpInside,
                                  [this] { hideHelpRecipientView(); });
  v.helpFriendClose->addAction(ui::ControlEvent::TouchUpInside, [this] { hideHelpFriendView(); });

  // shared_from_this requires this controller to be owned by a std::shared_ptr; otherwise it
  // throws std::bad_weak_ptr.
  auto self = std::static_pointer_cast<FirstViewController>(shared_from_this());
  v.tableView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  v.tableView->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));

  registerObservers();

  context_ = MainAppDelegate::shared().managedObjectContext();
  // The stored selection is restored only when both a saved URI and a context exist, and before
  // the fetched results controller and the first refresh that use it.
  if (auto uri = UserDefaults::standard().stringForKey(kSelectedConversationKey); uri && context_)
    selectedConversation_ = store::managedObjectIDForURIRepresentation(context_->model(), *uri);
  makeFetchedResultsController();
  updateRecipientButton(false);
  refreshData();
  // Polls on this controller's own timer rather than through a notification, so the spinner
  // follows the queue within about half a second.
  networkActivityTimer_.scheduleRepeating(kNetworkActivityInterval,
                                          [this] { updateNetworkActivity(); });
}

void FirstViewController::registerObservers() {
  // Adapts a member handler taking the notification into an observer. Handlers that ignore the
  // notification are wrapped in their own lambdas below.
  auto on = [this](std::string_view name,
                   void (FirstViewController::*handler)(const Notification&)) {
    observers_.add(std::string(name),
                   [this, handler](const Notification& n) { (this->*handler)(n); });
  };
  on(kQuarnelAudioLoading, &FirstViewController::messageAudioLoading);
  on(kQuarnelAudioStarted, &FirstViewController::messageAudioStarted);
  on(kQuarnelAudioFinished, &FirstViewController::messageAudioFinished);
  on(kQuarnelAudioCancelled, &FirstViewController::messageAudioCancelled);
  on(kQuarnelChangeUserState, &FirstViewController::changeUserState);
  observers_.add(std::string(kQuarnelContextRefresh),
                 [this](const Notification&) { refreshData(); });
  on(kQuarnelMessageSubmitted, &FirstViewController::messageSubmitted);
  on(kQuarnelJobStarted, &FirstViewController::notifyJobStarted);
  // A successful submit and a failed one both end the job indicator the same way.
  on(kQuarnelJobSubmitted, &FirstViewController::notifyJobFinished);
  on(kQuarnelJobSubmitFailed, &FirstViewController::notifyJobFinished);
  on(kQuarnelCancelPlayback, &FirstViewController::cancelPlayback);
  on(kQuarnelRecipientChanged, &FirstViewController::recipientChanged);
  observers_.add(std::string(kQuarnelAudioSettingsChanged),
                 [this](const Notification&) { updateAudioManagerSettings(); });
  observers_.add(std::string(kApplicationWillResignActiveNotification),
                 [this](const Notification&) { appWillResignActive(); });
  observers_.add(std::string(kApplicationDidBecomeActiveNotification),
                 [this](const Notification&) { appDidBecomeActive(); });
  observers_.add(std::string(kApplicationDidEnterBackgroundNotification),
                 [this](const Notification&) { appEnteredBackground(); });
  on(kQuarnelAudioRouteChanged, &FirstViewController::updateAudioRouteSettings);
  // Any state change the registry reports for a conversation reloads that conversation's row. The
  // handle is kept for the destructor.
  stateObserver_ = ScreenStateRegistry::shared().addObserver(
      [this](const store::ObjectID& conversation) { reloadConversationRow(conversation); });
}

void FirstViewController::viewWillAppear(bool animated) {
  // The message list pushed over this screen shows the bar; this screen has none.
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(true, animated);
  updateAudioManagerSettings();
  updateVoiceChangerSettings();
  auto& defaults = UserDefaults::standard();
  const auto recipient = currentRecipientID();
  // The recipient bubble stays hidden for good once it was dismissed or a recipient exists; the
  // key is set so later appearances skip it too.
  const bool hide = defaults.boolForKey(kNoticeRecipientKey) || (recipient && !recipient->empty());
  auto& bubble = *v_.helpRecipientView;
  if (hide) {
    defaults.setBool(kNoticeRecipientKey, true);
    bubble.setHidden(true);
  } else {
    // The recipient button is the top row here, so the bubble hangs below it with its tail
    // reaching 8 points into the button.
    auto f = bubble.frame();
    // Example: a button whose bottom edge is at 100 puts the bubble's top at 92.
    f.y = v_.selectRecipientButton->frame().maxY() - 8;
    bubble.setFrame(f);
    bubble.setHidden(false);
  }
}

void FirstViewController::viewDidAppear(bool) {
  // Called on every appearance; fadeLaunchImage runs only once. The analytics screen event fires
  // only on a change from not visible to visible.
  fadeLaunchImage();
  if (isVisible()) return;
  setVisible(true);
  Analytics::shared().screen(isMapVisible() ? "map" : "main");
}

void FirstViewController::viewWillDisappear(bool) {
  setVisible(false);
  // A recording always shows: another screen coming over this one lifts the finger.
  if (v_.pushTalkButton->isTracking())
    v_.pushTalkButton->touchCancel();
  else if (isRecording_)
    talkButtonCancel();
}

void FirstViewController::didReceiveMemoryWarning() {
  // Treated like entering the background: ads are checked and the screen counts as not visible.
  // The map view is released only while it is not showing.
  appEnteredBackground();
  if (!isMapVisible()) mapView_.reset();
}

void FirstViewController::appDidBecomeActive() {
  QN_CHECK_MAIN_THREAD();
  // Becoming active re-arms the ad check with the long interval and marks the screen visible
  // again.
  checkIfShouldEnableAdsAfter(ads().longRefreshSecs());
  setVisible(true);
}

void FirstViewController::appWillResignActive() {
  QN_CHECK_MAIN_THREAD();
  // Resigning active stops any recording at once and hides the ads.
  stopRecording();
  hideAds();
}

void FirstViewController::appEnteredBackground() {
  QN_CHECK_MAIN_THREAD();
  checkForAdDisabled();
  setVisible(false);
}

// --- Toolbar ---

void FirstViewController::makeToolbar() {
  // Five items, indexed by each MainScreenViews::Item value. Replay and speaker get no title or
  // image here, because setReplayButtonHighlighted and updateAudioManagerSettings fill them in
  // later.
  std::vector<ui::BarButtonItem> items(5);
  auto make = [&](MainScreenViews::Item i, const char* id, const char* label,
                  std::function<void()> action) {
    auto& item = items[static_cast<std::size_t>(i)];
    item.identifier = id;
    item.accessibilityLabel = localized(label, label, "Localizable");
    item.action = std::move(action);
  };
  make(MainScreenViews::kReplay, "replayButton", "Replay/Stop", [this] { replayLastMessage(); });
  make(MainScreenViews::kSpeaker, "toggleSpeakerButton", "Toggle Speaker",
       [this] { toggleSpeaker(); });
  make(MainScreenViews::kVoiceChanger, "toggleVoiceChangerButton", "Toggle Voice Changer",
       [this] { toggleVoiceChanger(); });
  make(MainScreenViews::kLocation, "locationButton", "Flip Map View", [this] { toggleLocation(); });
  make(MainScreenViews::kFriend, "friendButton", "Friend or Block User",
       [this] { conversationAction(); });
  // A desktop toolbar names its buttons under their icons.
  auto show = [&](MainScreenViews::Item i, const char* title, const char* image) {
    items[static_cast<std::size_t>(i)].title = localized(title, title, "Localizable");
    items[static_cast<std::size_t>(i)].image = image;
  };
  show(MainScreenViews::kVoiceChanger, "Voice", "voicechanger-icon.png");
  show(MainScreenViews::kLocation, "Map", "map-icon.png");
  show(MainScreenViews::kFriend, "Friend", "favorite-icon.png");
  v_.toolbar->setItems(std::move(items));
}

ui::BarButtonItem FirstViewController::toolbarItem(MainScreenViews::Item item) const {
  // Returns a copy of the item, or a blank item when there is no toolbar or the index is out of
  // range. Callers edit the copy and write it back through setToolbarItem.
  const auto& items = v_.toolbar ? v_.toolbar->items() : std::vector<ui::BarButtonItem>{};
  const auto i = static_cast<std::size_t>(item);
  return i < items.size() ? items[i] : ui::BarButtonItem{};
}

// The launch image lies over the tabs as the app first shows and fades into the screen.
void FirstViewController::fadeLaunchImage() {
  auto* tabs = tabBarController();
  // launchShown_ is set before the animation starts, so later appearances never add a second
  // image. Nothing happens while there is no tab bar controller.
  if (launchShown_ || !tabs) return;
  launchShown_ = true;
  const auto& host = tabs->view();
  auto launch = std::make_shared<ui::ImageView>();
  launch->setIdentifier("launchImage");
  launch->setFrame(host->bounds());
  // Example: a host 568 points tall or taller gets the tall image; a 480-point host gets the other
  // one.
  launch->setImageName(host->bounds().height >= 568 ? "Default-568h.png" : "Default.png");
  host->addSubview(launch);
  std::weak_ptr<ui::View> weak = launch;
  // The image fades over 500 ms and removes itself; the weak pointer lets an already removed view
  // be skipped.
  launch->animate({ui::Animation::Property::Alpha, 1, 0, 500, ui::Animation::Curve::EaseInOut},
                  [weak] {
                    if (auto v = weak.lock()) v->removeFromSuperview();
                  });
}

// The toolbar only takes whole item lists, so the list is copied, one entry replaced and the list
// set back. An out-of-range index changes nothing.
void FirstViewController::setToolbarItem(MainScreenViews::Item item, ui::BarButtonItem value) {
  if (!v_.toolbar) return;
  auto items = v_.toolbar->items();
  const auto i = static_cast<std::size_t>(item);
  if (i >= items.size()) return;
  items[i] = std::move(value);
  v_.toolbar->setItems(std::move(items));
}

void FirstViewController::toggleSpeaker() {
  QN_CHECK_MAIN_THREAD();
  // Ignored while a Bluetooth headset is the route, where the item shows the headset instead of a
  // toggle.
  if (isBluetooth_) return;
  auto& defaults = UserDefaults::standard();
  defaults.setBool(kPlaybackModeKey, !defaults.boolForKey(kPlaybackModeKey));
  // The button redraws through this notification, which this controller observes with
  // updateAudioManagerSettings.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioSettingsChanged));
}

void FirstViewController::updateAudioManagerSettings() {
  ui::BarButtonItem item = toolbarItem(MainScreenViews::kSpeaker);
  // Cleared first so that only the Bluetooth case carries a hint.
  item.accessibilityHint.clear();
  auto* coordinator = coordinator_();
  // A null coordinator skips this case and falls through to the Bluetooth and playback-mode cases.
  if (coordinator && !coordinator->audioSession().hasEarpiece()) {
    // A choice between loudspeaker and earpiece that cannot act here is not offered: the
    // sound goes where the desktop's own sound settings send it.
    item = ui::BarButtonItem{};
    // The blank hidden item keeps its identifier, so it can still be found and restored later.
    item.hidden = true;
    item.identifier = "toggleSpeakerButton";
  } else if (isBluetooth_) {
    item.tint.reset();
    item.image = "headset-icon.png";
    item.title = localized("Headset", "Headset", "Localizable");
    item.accessibilityTraits = 0;
    item.accessibilityHint =
        localized("Bluetooth Headset Active", "Bluetooth Headset Active", "Localizable");
    // Logged on every refresh while the Bluetooth route is active, not only when the route
    // changes.
    Analytics::shared().event("record", "bluetooth", "true");
  } else if (UserDefaults::standard().boolForKey(kPlaybackModeKey)) {
    item.tint = enabledColor();
    item.image = "speaker-on-icon.png";
    item.title = localized("Speaker", "Speaker", "Localizable");
    item.accessibilityTraits = ui::kTraitSelected;
  } else {
    item.tint.reset();
    item.image = "speaker-off-icon.png";
    item.title = localized("Earpiece", "Earpiece", "Localizable");
    item.accessibilityTraits = 0;
  }
  setToolbarItem(MainScreenViews::kSpeaker, std::move(item));
}

void FirstViewController::updateAudioRouteSettings(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  const auto* route = n.objectAs<std::string>();
  const std::string name = route ? *route : "";
  log("Route changed to {}", name);
  const bool bluetooth = name == platform::audio::kRouteBluetoothHeadset;
  // Only a change between Bluetooth and non-Bluetooth redraws. Example: a change from the speaker
  // to the receiver leaves isBluetooth_ false and returns here.
  if (bluetooth == isBluetooth_) return;
  isBluetooth_ = bluetooth;
  updateAudioManagerSettings();
}

void FirstViewController::toggleVoiceChanger() {
  QN_CHECK_MAIN_THREAD();
  auto& defaults = UserDefaults::standard();
  const bool on = !defaults.boolForKey(kVoiceChangerOnKey);
  defaults.setBool(kVoiceChangerOnKey, on);
  updateVoiceChangerSettings();
  // The encoder follows the switch at once; the voice changer's own settings stay as set.
  sp_tweak_t tweak{};
  speex_get_tweak_params(&tweak);
  tweak.enabled = on ? 1 : 0;
  speex_set_tweak_params(&tweak);
}

void FirstViewController::updateVoiceChangerSettings() {
  // Only tint and traits change; the image and title set in makeToolbar stay.
  ui::BarButtonItem item = toolbarItem(MainScreenViews::kVoiceChanger);
  const bool on = UserDefaults::standard().boolForKey(kVoiceChangerOnKey);
  item.tint = on ? std::optional(enabledColor()) : std::nullopt;
  item.accessibilityTraits = on ? std::uint32_t{ui::kTraitSelected} : 0u;
  setToolbarItem(MainScreenViews::kVoiceChanger, std::move(item));
}

// --- Help bubbles ---

void FirstViewController::hideHelpRecipientView() {
  // The view check is needed because v_ exists only after loadView. Returning when already hidden
  // means the seen flag is written only on an actual dismissal.
  if (!isViewLoaded() || v_.helpRecipientView->isHidden()) return;
  v_.helpRecipientView->setHidden(true);
  UserDefaults::standard().setBool(kNoticeRecipientKey, true);
}

void FirstViewController::showHelpFriendView() {
  // Shown only until dismissed once; its frame is recomputed from the bubble's size and the root
  // view's size.
  if (!isViewLoaded() || UserDefaults::standard().boolForKey(kNoticeFriendKey)) return;
  auto& bubble = *v_.helpFriendView;
  bubble.setFrame(
      MainScreenViews::friendHintFrame(bubble.frame().size(), v_.root->bounds().size()));
  bubble.setHidden(false);
}

void FirstViewController::hideHelpFriendView() {
  if (!isViewLoaded() || v_.helpFriendView->isHidden()) return;
  v_.helpFriendView->setHidden(true);
  UserDefaults::standard().setBool(kNoticeFriendKey, true);
}

void FirstViewController::showHelpGroupsView() {
  auto& defaults = UserDefaults::standard();
  // The hint shows once: the key is set right after it.
  if (defaults.boolForKey(kNoticePublicGroupsKey)) return;
  NetworkClient::showHintWithMsg(localized(
      "notice-public-group",
      "You have received a message from a public group.\n\nAny messages you send to the group "
      "will be broadcast to other group members."));
  defaults.setBool(kNoticePublicGroupsKey, true);
}

void FirstViewController::updateNetworkActivity() {
  const bool busy = networkOpQueue().operationCount() > 0;
  // Starts or stops the spinner only when the busy state differs from what it shows, so each 500
  // ms tick is otherwise a no-op.
  if (busy == v_.networkActivity->isAnimating()) return;
  if (busy)
    v_.networkActivity->startAnimating();
  else
    v_.networkActivity->stopAnimating();
}

}  // namespace qn
