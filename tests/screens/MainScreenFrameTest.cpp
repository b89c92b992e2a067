// The main screen's frame: the toolbar toggles and the Bluetooth route, the help bubbles,
// and the map panel following playback (on virtual time, for the pulse).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Controllers/ConversationMapView.h"
#include "MainScreenFixture.h"
#include "RecordingViewHost.h"

namespace qn::test {
namespace {

using std::chrono::milliseconds;

// Helpers for the toolbar tests. `item` returns the toolbar item as the screen reports it now.
// `tap` goes through the toolbar's `userTapped`, as a user's touch does. `route` posts a route
// change with the route's name as the notification's object.
class MainScreenFrameTest : public MainScreenFixture {
 protected:
  ui::BarButtonItem item(MainScreenViews::Item i) { return screen().toolbarItem(i); }
  void tap(MainScreenViews::Item i) { screen().views().toolbar->userTapped(i); }
  static void route(const std::string& name) {
    NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioRouteChanged), name);
  }
};

// Runs on virtual time, so pulses are counted by advancing the loop rather than by waiting.
// `start` posts loading before started, the order in which the coordinator announces a message.
class MapPanelTest : public MainScreenFixture {
 protected:
  MapPanelTest() : MainScreenFixture(true) {}
  void start(const std::string& id) {
    post(kQuarnelAudioLoading, id);
    post(kQuarnelAudioStarted, id);
  }
};

// The screen re-reads the playback default only when settings-changed is posted. That is why the
// test posts it after writing true and before checking the icon.
TEST_F(MainScreenFrameTest, SpeakerToggleWritesItsDefaultUnlessBluetoothHasTheRoute) {
  auto& d = UserDefaults::standard();
  d.setBool("quarnel_playback_mode", true);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioSettingsChanged));
  EXPECT_EQ(item(MainScreenViews::kSpeaker).image, "speaker-on-icon.png");
  EXPECT_TRUE(item(MainScreenViews::kSpeaker).tint);
  tap(MainScreenViews::kSpeaker);
  EXPECT_FALSE(d.boolForKey("quarnel_playback_mode"));
  EXPECT_EQ(item(MainScreenViews::kSpeaker).image, "speaker-off-icon.png");
  EXPECT_FALSE(item(MainScreenViews::kSpeaker).tint);

  // A Bluetooth route takes over the speaker item: a headset icon and a hint. A tap then leaves
  // the default as it was. Going back to "Speaker" redraws from the stored default, which the
  // earlier tap left false.
  route("HeadsetBT");
  EXPECT_TRUE(screen().isBluetooth());
  EXPECT_EQ(item(MainScreenViews::kSpeaker).image, "headset-icon.png");
  EXPECT_EQ(item(MainScreenViews::kSpeaker).accessibilityHint, "Bluetooth Headset Active");
  EXPECT_TRUE(hasEvent("record", "bluetooth"));
  tap(MainScreenViews::kSpeaker);
  EXPECT_FALSE(d.boolForKey("quarnel_playback_mode")) << "ignored while on Bluetooth";
  route("Speaker");
  EXPECT_EQ(item(MainScreenViews::kSpeaker).image, "speaker-off-icon.png");
  EXPECT_EQ(item(MainScreenViews::kSpeaker).accessibilityHint, "");
}

// Where all sound goes one way (a desktop), the speaker choice is not offered at all.
TEST_F(MainScreenFrameTest, WithoutAnEarpieceTheSpeakerChoiceIsNotOffered) {
  // The virtual session's script says there is no earpiece. Posting settings-changed makes the
  // screen look at the session again.
  backend().virtualSession().script().earpiece = false;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelAudioSettingsChanged));
  const auto speaker = item(MainScreenViews::kSpeaker);
  EXPECT_TRUE(speaker.hidden);
  EXPECT_FALSE(speaker.action);
  route("HeadsetBT");  // nor does a route bring it back
  EXPECT_TRUE(item(MainScreenViews::kSpeaker).hidden);
  EXPECT_TRUE(item(MainScreenViews::kVoiceChanger).action) << "the other toggles stay";
}

// The toggle reaches the codec as well as the defaults: `speex_get_tweak_params` reads the
// encoder's pitch tweak back, so `enabled` follows the tap.
TEST_F(MainScreenFrameTest, VoiceChangerToggleWritesItsDefaultAndTheEncoderFollows) {
  auto& d = UserDefaults::standard();
  d.setBool("quarnel_voicechanger_on", false);
  tap(MainScreenViews::kVoiceChanger);
  EXPECT_TRUE(d.boolForKey("quarnel_voicechanger_on"));
  EXPECT_EQ(item(MainScreenViews::kVoiceChanger).accessibilityTraits, ui::kTraitSelected);
  sp_tweak_t tweak{};
  speex_get_tweak_params(&tweak);
  EXPECT_TRUE(tweak.enabled);
  // A press shows the marker while the changer is on.
  chooseBob();
  talkButton().touchDown();
  EXPECT_FALSE(screen().views().voiceChangerOnLabel->isHidden());
  talkButton().touchCancel();
  // The cancelled press has to end its recording before the toggle is tapped again.
  ASSERT_TRUE(env().runUntil([&] { return !screen().isRecording(); }));
  capture(1);
  tap(MainScreenViews::kVoiceChanger);
  EXPECT_FALSE(d.boolForKey("quarnel_voicechanger_on"));
  speex_get_tweak_params(&tweak);
  EXPECT_FALSE(tweak.enabled);
}

// The bubble sits above the foot of the select-recipient button. `viewWillAppear` is where the
// screen re-checks for a recipient and stores the notice key. Once the key is stored, clearing the
// recipient does not bring the bubble back.
TEST_F(MainScreenFrameTest, RecipientBubbleGoesForGoodOnceARecipientExists) {
  auto& bubble = *screen().views().helpRecipientView;
  EXPECT_FALSE(bubble.isHidden()) << "no recipient and never dismissed";
  EXPECT_LT(bubble.frame().y, screen().views().selectRecipientButton->frame().maxY());
  chooseBob();
  screen().viewWillAppear(false);
  EXPECT_TRUE(bubble.isHidden());
  EXPECT_TRUE(UserDefaults::standard().boolForKey("quarnel_notice_recipient"));
  MainAppDelegate::setCurrentRecipient(nullptr, false);
  screen().viewWillAppear(false);
  EXPECT_TRUE(bubble.isHidden()) << "even after the recipient is cleared";
}

TEST_F(MainScreenFrameTest, HelpBubblesHoldTheirTextAndCloseOnAClick) {
  auto& views = screen().views();
  // Holds references, so copying a `Case` in the loop still points at the screen's own views.
  struct Case {
    ui::BubbleView& bubble;
    ui::Button& close;
    const char* doneKey;
  };
  // The friend bubble is shown only on request, so it is opened before the loop checks that both
  // bubbles are visible.
  screen().showHelpFriendView();
  for (Case c :
       {Case{*views.helpRecipientView, *views.helpRecipientClose, "quarnel_notice_recipient"},
        Case{*views.helpFriendView, *views.helpFriendClose, "quarnel_notice_friend"}}) {
    ASSERT_FALSE(c.bubble.isHidden()) << c.doneKey;
    // The bubble's first subview is its text label. The label's frame is in bubble coordinates,
    // which is why it is compared with `bounds`, not `frame`.
    auto* text = dynamic_cast<ui::Label*>(c.bubble.subviews().front().get());
    ASSERT_TRUE(text);
    const ui::Rect inside = c.bubble.bounds();
    EXPECT_GE(text->frame().y, inside.y) << c.doneKey;
    // The 9 points keep the text above the tail drawn at the bubble's bottom.
    EXPECT_LE(text->frame().maxY(), inside.maxY() - 9) << c.doneKey << ": clear of the tail";
    // The measured text may be at most one point shorter than the label, so that rounding passes
    // but clipped text fails.
    EXPECT_GE(ui::measureText(text->text(), text->font(), text->frame().width).height,
              text->frame().height - 1)
        << c.doneKey;
    // Closing both hides the bubble and stores its done key, which keeps it closed from then on.
    c.close.tap();
    EXPECT_TRUE(c.bubble.isHidden()) << c.doneKey;
    EXPECT_TRUE(UserDefaults::standard().boolForKey(c.doneKey));
  }
  // The friend bubble's text ends above the toolbar; only its tail reaches into it.
  const double textBottom =
      views.helpFriendView->frame().y + views.helpFriendView->subviews().front()->frame().maxY();
  // Adding the bubble's `y` to the label's `maxY` moves the text's foot into the bubble's parent
  // coordinates, the same ones the toolbar frame uses here.
  EXPECT_LE(textBottom, views.toolbar->frame().y);
}

// The friend hint points at the friend button, the toolbar's last, and leaves Hold to Talk
// clear wherever the list has room for it; a list too short for it puts it over the talk bar.
TEST_F(MainScreenFrameTest, FriendBubbleLeavesTheTalkButtonClearWhereThereIsRoom) {
  auto& views = screen().views();
  struct Case {
    const char* name;
    double height;
    bool room;
  };
  // "phone" keeps the root's current height. The other two cases resize the root to 900 and 230
  // points, 320 wide.
  for (const Case c : {Case{"phone", views.root->frame().height, true},
                       Case{"tall window", 900, true}, Case{"short window", 230, false}}) {
    SCOPED_TRACE(c.name);
    views.root->setFrame({0, 0, 320, c.height});
    // The notice key is cleared on each round; otherwise the previous round's bubble would keep
    // `showHelpFriendView` from showing it again.
    UserDefaults::standard().setBool("quarnel_notice_friend", false);
    screen().showHelpFriendView();
    const ui::Rect bubble = views.helpFriendView->frame();
    ASSERT_FALSE(views.helpFriendView->isHidden());
    const ui::Rect bar = views.bottomView->frame();
    ui::Rect talk = views.pushTalkButton->frame();
    // The talk button's frame is relative to the bottom bar, so the bar's origin is added to
    // compare it with the bubble.
    talk.x += bar.x;
    talk.y += bar.y;
    // This is a strict overlap test: rectangles that only share an edge do not count as covering.
    const bool covers = bubble.x < talk.maxX() && talk.x < bubble.maxX() &&
                        bubble.y < talk.maxY() && talk.y < bubble.maxY();
    EXPECT_EQ(covers, !c.room);
    // The tail's tip, at the bottom right, is over the friend button's column and in the
    // bars below the list.
    EXPECT_GT(bubble.maxX(), views.toolbar->frame().width * 4 / 5);
    EXPECT_GE(bubble.maxY(), bar.y);
    EXPECT_LE(bubble.maxY(), views.toolbar->frame().maxY());
    // Hidden again so the next case starts from a closed bubble.
    screen().hideHelpFriendView();
  }
}

TEST_F(MainScreenFrameTest, NetworkIndicatorFollowsTheQueue) {
  // With the queue idle, an explicit update leaves the indicator still.
  screen().updateNetworkActivity();
  EXPECT_FALSE(screen().views().networkActivity->isAnimating());
  // The flag is atomic because the operation reads it on the queue's thread while the test writes
  // it on this one.
  std::atomic<bool> release{false};
  auto op = std::make_shared<BlockOperation>([&] {
    while (!release) std::this_thread::sleep_for(milliseconds(5));
  });
  networkOpQueue().addOperation(op);
  // `runUntil` turns the main loop, which is where the indicator follows the queue.
  EXPECT_TRUE(env().runUntil([&] { return screen().views().networkActivity->isAnimating(); }));
  // Releasing lets the operation return. The queue then empties and the indicator stops.
  release = true;
  EXPECT_TRUE(env().runUntil([&] { return !screen().views().networkActivity->isAnimating(); }));
}

TEST_F(MapPanelTest, LocatedMessageWhileTheMapIsHiddenPulsesOnceAtTheLocationButton) {
  // `runPending` lets the list take in the saved conversation before playback is announced.
  const std::string b1 = deliver("bob", "Bob", 52.5);
  env().loop().runPending();
  start(b1);
  // With the map hidden, a located message gives a single pulse, drawn at the location button's
  // centre. Three more seconds add none.
  EXPECT_EQ(screen().pulsesShown(), 1);
  EXPECT_EQ(screen().views().locationBeepImage->center(), screen().locationButtonCenter());
  env().loop().advance(milliseconds(3000));
  EXPECT_EQ(screen().pulsesShown(), 1);
}

TEST_F(MapPanelTest, MapPulsesForItsPartnerAndClosesForAnother) {
  // Bob has two located messages and Carol one. `b1` exists only so Bob's pin has an older
  // position to lose to 52.6.
  const std::string b1 = deliver("bob", "Bob", 52.5), b2 = deliver("bob", "Bob", 52.6);
  const std::string c1 = deliver("carol", "Carol", 48.8);
  env().loop().runPending();
  chooseBob();
  screen().flipMapView();
  env().loop().runPending();  // the map takes its conversation on the next turn
  ASSERT_TRUE(screen().isMapVisible());
  EXPECT_TRUE(screen().views().tableView->isHidden());
  ASSERT_TRUE(screen().mapView()->lastPlacemark());
  EXPECT_EQ(screen().mapView()->lastPlacemark()->userID, "bob");
  ASSERT_EQ(screen().mapView()->annotations().size(), 1u) << "one pin per speaker";
  EXPECT_EQ(screen().mapView()->annotations()[0].coordinate.latitude, 52.6) << "the newest";

  start(b2);
  EXPECT_TRUE(screen().locationPulsing());
  const int first = screen().pulsesShown();
  // A second start must not add a second timer. Over 3000 ms of virtual time, exactly three pulses
  // follow, one a second.
  screen().startLocationPulse();  // asked again: still one pulse a second
  const int second = screen().pulsesShown();
  env().loop().advance(milliseconds(3000));
  EXPECT_EQ(screen().pulsesShown(), second + 3);
  EXPECT_GE(second, first);
  // The end of the message stops the pulse, and three more seconds add nothing.
  post(kQuarnelAudioFinished, b2);
  EXPECT_FALSE(screen().locationPulsing());
  const int after = screen().pulsesShown();
  env().loop().advance(milliseconds(3000));
  EXPECT_EQ(screen().pulsesShown(), after);

  // A message from Carol, who is not the map's partner, turns the list back up.
  start(c1);  // another partner's message: the map closes
  EXPECT_FALSE(screen().isMapVisible());
  EXPECT_FALSE(screen().views().tableView->isHidden());
  (void)b1;
}

TEST_F(MapPanelTest, GroupConversationsMapStaysOpenForItsOwnMessages) {
  // The store keeps a group message in the group conversation of its sender.
  const std::string g1 = deliver("carol", "Carol", 40.0, "*group1");
  const std::string g2 = deliver("carol", "Carol", 41.0, "*group1");
  env().loop().runPending();
  // Row 0 is the only row, Carol's group conversation. The two cancels that follow report both
  // messages cut, as the player would, so that nothing is playing when the map opens.
  table().userSelectedRow({0, 0});
  post(kQuarnelAudioCancelled, g1);
  post(kQuarnelAudioCancelled, g2);
  screen().flipMapView();
  env().loop().runPending();
  ASSERT_TRUE(screen().isMapVisible());
  // The map stays open because the message belongs to the conversation it shows, and the pulse is
  // on Carol's own pin.
  start(g2);
  EXPECT_TRUE(screen().isMapVisible());
  EXPECT_TRUE(screen().locationPulsing()) << "the speaker's own pin";
  post(kQuarnelAudioFinished, g2);
  EXPECT_FALSE(screen().locationPulsing());
}

TEST_F(MapPanelTest, FirstFlipMakesTheMapLaterFlipsReuseIt) {
  // No map exists until the first flip. That flip makes it and marks the location item selected.
  EXPECT_EQ(screen().mapView(), nullptr);
  screen().flipMapView();
  auto* map = screen().mapView();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(screen().toolbarItem(MainScreenViews::kLocation).accessibilityTraits,
            ui::kTraitSelected);
  screen().flipMapView();
  EXPECT_FALSE(screen().isMapVisible());
  screen().flipMapView();
  EXPECT_EQ(screen().mapView(), map);
  // `mapFlips` counts every flip, the one that hides the map included.
  EXPECT_EQ(screen().mapFlips(), 3);
}

// The map turns over the list in half a second: from the right the first time, when it is
// made, from the left every time after.
TEST_F(MapPanelTest, FlipTurnsTheTopViewFromTheRightFirstThenFromTheLeft) {
  auto host = std::make_shared<RecordingViewHost>();
  // While installed, the host records every animation the screen plays.
  ui::ViewHost::setCurrent(host);
  // Keeps only flips of the top view, which turns over between the list and the map.
  auto flipsOfTopView = [&] {
    std::vector<ui::Animation> flips;
    for (const auto& p : host->played)
      if (p.view == screen().views().topView.get() &&
          p.animation.property == ui::Animation::Property::Flip)
        flips.push_back(p.animation);
    return flips;
  };
  for (int i = 0; i < 3; ++i) screen().flipMapView();
  const auto flips = flipsOfTopView();
  // The host is removed before any assertion, so a failing `ASSERT` cannot leave it installed for
  // later tests.
  ui::ViewHost::setCurrent(nullptr);
  ASSERT_EQ(flips.size(), 3u);
  EXPECT_FALSE(flips[0].fromLeft);
  EXPECT_TRUE(flips[1].fromLeft);
  EXPECT_TRUE(flips[2].fromLeft);
  for (const auto& f : flips) EXPECT_EQ(f.durationMs, 500);
}

}  // namespace
}  // namespace qn::test
