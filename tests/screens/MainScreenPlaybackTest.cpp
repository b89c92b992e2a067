// Playing from the main screen through the coordinator on the virtual audio devices: a tap
// plays a conversation's unplayed messages oldest first, heard ones lose their mark, lower
// the badge and are reported to the peer; the replay button stops and replays.
#include <gtest/gtest.h>

#include "MainScreenFixture.h"

namespace qn::test {
namespace {

// Each helper wraps fixture calls so the tests read as user actions: checking the peer's record,
// reading the replay button, tapping it, waiting for a message to finish, and reading the newest
// alert.
class MainScreenPlaybackTest : public MainScreenFixture {
 protected:
  // Passes the StoredMessage::played member to peerMarked, so this checks the peer's stored flag
  // for id, not anything on the local screen.
  bool markedPlayed(const std::string& id) { return peerMarked(id, &peer::StoredMessage::played); }
  // The replay button counts as lit when its toolbar item carries any tint at all; the colour
  // itself is never compared.
  bool replayLit() { return screen().toolbarItem(MainScreenViews::kReplay).tint.has_value(); }
  void tapReplay() { screen().views().toolbar->userTapped(MainScreenViews::kReplay); }
  // Runs the loop until the audio log shows "finish <id>" and returns playUntil's answer, so false
  // means the finish never came within playUntil's default wait.
  bool played(const std::string& id) {
    return playUntil([&] { return heard("finish " + id); });
  }
  // Returns the newest alert's message, or an empty string when none has been shown, so waits can
  // test for a first alert with empty().
  std::string lastAlert() {
    const auto& h = env().alerts().history();
    return h.empty() ? std::string() : h.back().message;
  }
};

TEST_F(MainScreenPlaybackTest, NewConversationAppearsOnTopWithItsUnplayedCount) {
  deliver("bob", "Bob");
  // Deliveries reach the table only after the loop's pending work has run.
  env().loop().runPending();
  ASSERT_EQ(table().numberOfRows(0), 1);
  auto bob = table().cell({0, 0});
  EXPECT_EQ(bob.text, "Bob");
  // The detail line opens with the unplayed count as a digit followed by the keycap characters,
  // then a space.
  EXPECT_TRUE(bob.detailText.starts_with("1\uFE0F\u20E3 ")) << bob.detailText;
  EXPECT_EQ(bob.accessibilityHint, "1 unplayed");
  EXPECT_DOUBLE_EQ(bob.alpha, 0.5) << "nothing selected yet";
  deliver("carol", "Carol");
  // Carol's two deliveries make her row newest and give it a count of 2, so she moves above Bob.
  deliver("carol", "Carol");
  env().loop().runPending();
  ASSERT_EQ(table().numberOfRows(0), 2);
  EXPECT_EQ(table().cell({0, 0}).text, "Carol");
  EXPECT_TRUE(table().cell({0, 0}).detailText.starts_with("2\uFE0F\u20E3 "));
  EXPECT_EQ(table().cell({0, 1}).text, "Bob");
  EXPECT_EQ(table().inconsistencyCount(), 0);
}

TEST_F(MainScreenPlaybackTest, TapPlaysOldestFirstAndStopKeepsTheRestUnplayed) {
  const std::string b1 = deliver("bob", "Bob"), b2 = deliver("bob", "Bob"),
                    b3 = deliver("bob", "Bob");
  // The badge starts at 3, so hearing the first message should take it to 2.
  Application::shared().setIconBadgeNumber(3);
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  // A tap first cancels whatever is playing, then asks for each unplayed message in delivery
  // order: b1, b2, b3.
  EXPECT_EQ(asked_,
            (std::vector<std::string>{"cancel", "play " + b1 + " (replay)",
                                      "play " + b2 + " (replay)", "play " + b3 + " (replay)"}));
  EXPECT_EQ(UserDefaults::standard().stringForKey("quarnel_recipient_userid"), "bob");
  EXPECT_EQ(screen().views().recipientName->text(), " Bob");
  auto row = table().cell({0, 0});
  EXPECT_FALSE(row.animationImages.empty()) << "busy";
  // Three were delivered, but the count shows 2 because the message now playing is no longer
  // counted as waiting.
  EXPECT_TRUE(row.detailText.starts_with("2\uFE0F\u20E3 ")) << "the one playing is not waiting";
  EXPECT_DOUBLE_EQ(row.alpha, 1);

  ASSERT_TRUE(played(b1));
  EXPECT_EQ(message(b1)->unplayedConversation(), nullptr);
  // Exactly one badge update, 3 − 1 = 2, after b1 finishes.
  EXPECT_EQ(badgeUpdates_, std::vector<int>{2});
  EXPECT_EQ(Application::shared().iconBadgeNumber(), 2);
  EXPECT_TRUE(markedPlayed(b1));
  EXPECT_TRUE(UserDefaults::standard().boolForKey("quarnel_recv_message"));

  ASSERT_TRUE(playUntil([&] { return heard("start " + b2); }));
  EXPECT_TRUE(replayLit());
  EXPECT_EQ(table().cell({0, 0}).animationCycleMs, 500) << "playing";
  tapReplay();  // stop
  EXPECT_FALSE(replayLit());
  // Waits up to 2 s for b3's cancel; the result is not asserted, because the checks that follow
  // decide the test.
  playUntil([&] { return heard("cancel " + b3); }, std::chrono::seconds(2));
  EXPECT_FALSE(heard("finish " + b2));
  EXPECT_NE(message(b2)->unplayedConversation(), nullptr);
  EXPECT_NE(message(b3)->unplayedConversation(), nullptr);
  // The stop leaves b2 unfinished, so the badge is not lowered a second time.
  EXPECT_EQ(badgeUpdates_, std::vector<int>{2});
  EXPECT_FALSE(peer().state().messages().find(b2)->played);
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
  EXPECT_TRUE(table().cell({0, 0}).detailText.starts_with("2\uFE0F\u20E3 "));
}

TEST_F(MainScreenPlaybackTest, HeardAtBadgeZeroIsStillReportedWithoutABadgeUpdate) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  Application::shared().setIconBadgeNumber(0);  // after the store's own count
  table().userSelectedRow({0, 0});
  ASSERT_TRUE(played(b1));
  // With the badge already at 0 no update is recorded, yet the peer still learns that b1 was
  // played.
  EXPECT_TRUE(badgeUpdates_.empty());
  EXPECT_TRUE(markedPlayed(b1));
}

TEST_F(MainScreenPlaybackTest, OfflineTapOnlyCancels) {
  deliver("bob", "Bob");
  env().loop().runPending();
  NetworkClient::reachability().setOverride(Reachability::Status::NotReachable);
  table().userSelectedRow({0, 0});
  // Offline, the tap sends only the cancel: no play is asked for and the row never turns busy.
  EXPECT_EQ(asked_, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
}

TEST_F(MainScreenPlaybackTest, ReplayFallsBackToTheLastReceivedOrExplains) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  ASSERT_TRUE(played(b1));
  // Both records are cleared so that what follows reflects only the replay.
  asked_.clear();
  timeline_.clear();
  tapReplay();
  // With nothing unplayed left, replay falls back to b1, the last message received.
  EXPECT_EQ(asked_, (std::vector<std::string>{"cancel", "play " + b1 + " (replay)"}));
  EXPECT_TRUE(replayLit());
  ASSERT_TRUE(played(b1));
  EXPECT_FALSE(replayLit());
  // A conversation with only sent messages: nothing to replay, and the user is told why.
  Contact dave;
  dave.userID = "dave";
  dave.name = "Dave";
  auto* context = MainAppDelegate::shared().managedObjectContext();
  // Creates and saves a conversation for dave that holds no received message, then makes him the
  // current recipient so the replay button acts on it.
  MainAppDelegate::fetchConversationForContact(dave, Date::now(), *context, true, true);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  env().loop().runPending();
  MainAppDelegate::setCurrentRecipient(&dave, true);
  tapReplay();
  EXPECT_FALSE(replayLit());
  EXPECT_TRUE(lastAlert().starts_with("This conversation contains only messages that you've sent."))
      << lastAlert();
}

TEST_F(MainScreenPlaybackTest, AMessageThatCannotPlayLeavesNoRowBusy) {
  // No audio here and none at the peer: the coordinator fetches it, finds it empty, says so
  // and drops it.
  deliver("bob", "Bob", std::nullopt, "alice", /*withAudio=*/false);
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  // The first try is over once any alert has been shown.
  ASSERT_TRUE(env().runUntil([&] { return !lastAlert().empty(); }));
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
  EXPECT_FALSE(replayLit());
  asked_.clear();
  table().userSelectedRow({0, 0});
  // The failed message did not leave the row locked: a new tap still reaches the coordinator and
  // opens with a cancel.
  ASSERT_FALSE(asked_.empty()) << "the row still answers taps";
  EXPECT_EQ(asked_.front(), "cancel");
  // The second try ends as the first did. Waited for, its alert is not left pending for
  // whatever runs next in this process (one such alert waits at a time).
  ASSERT_TRUE(env().runUntil([&] { return env().alerts().history().size() == 2; }));
  EXPECT_EQ(env().alerts().history()[0].message, "Message was empty.");
  EXPECT_EQ(lastAlert(), "Message was empty.");
}

TEST_F(MainScreenPlaybackTest, HelpAfterAFinishFriendBubbleOnceGroupHintOnce) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  auto& friendBubble = *screen().views().helpFriendView;
  table().userSelectedRow({0, 0});
  ASSERT_TRUE(played(b1));
  // The friend bubble is shown after bob's message finishes; once hidden, a second finish does not
  // bring it back.
  EXPECT_FALSE(friendBubble.isHidden()) << "bob is not a friend yet";
  screen().hideHelpFriendView();
  tapReplay();
  ASSERT_TRUE(played(b1));
  EXPECT_TRUE(friendBubble.isHidden()) << "hidden once: never again";

  // Both messages go to "*group1" from different senders; the newer, g2, is on the top row and g1
  // on the next.
  const std::string g1 = deliver("carol", "Carol", std::nullopt, "*group1"),
                    g2 = deliver("dave", "Dave", std::nullopt, "*group1");
  env().loop().runPending();
  const auto alertsBefore = env().alerts().history().size();
  table().userSelectedRow({0, 0});
  ASSERT_TRUE(played(g2));
  table().userSelectedRow({0, 1});
  ASSERT_TRUE(played(g1));
  // Two group messages are played, yet exactly one alert is added: the public-group hint is shown
  // only once.
  ASSERT_EQ(env().alerts().history().size(), alertsBefore + 1);
  EXPECT_TRUE(lastAlert().starts_with("You have received a message from a public group."));
}

TEST_F(MainScreenPlaybackTest, GroupRowShowsWhoIsSpeaking) {
  const std::string g1 = deliver("carol", "Carol", std::nullopt, "*group1");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  ASSERT_TRUE(playUntil([&] { return heard("start " + g1); }));
  // While a group message plays, its row's detail line names the speaker; after the finish it goes
  // back to something else.
  EXPECT_EQ(table().cell({0, 0}).detailText, "Carol");
  ASSERT_TRUE(played(g1));
  EXPECT_NE(table().cell({0, 0}).detailText, "Carol");
}

}  // namespace
}  // namespace qn::test
