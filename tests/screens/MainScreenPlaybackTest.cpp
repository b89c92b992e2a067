// Playing from the main screen: a tap plays a conversation's unplayed messages, heard ones
// lose their mark, lower the badge and are reported; the replay button stops and replays.
// The tests play the coordinator's part by posting its announcements in its order.
#include <gtest/gtest.h>

#include "MainScreenFixture.h"

namespace qn::test {
namespace {

class MainScreenPlaybackTest : public MainScreenFixture {
 protected:
  bool markedPlayed(const std::string& id) {
    return peer().requests().waitFor(
        [&](const auto&) {
          auto m = peer().state().messages().find(id);
          return m && m->played;
        },
        std::chrono::seconds(10));
  }
  bool replayLit() { return screen().toolbarItem(MainScreenViews::kReplay).tint.has_value(); }
  void tapReplay() { screen().views().toolbar->userTapped(MainScreenViews::kReplay); }
};

TEST_F(MainScreenPlaybackTest, NewConversationAppearsOnTopWithItsUnplayedCount) {
  deliver("bob", "Bob");
  env().loop().runPending();
  ASSERT_EQ(table().numberOfRows(0), 1);
  auto bob = table().cell({0, 0});
  EXPECT_EQ(bob.text, "Bob");
  EXPECT_TRUE(bob.detailText.starts_with("1\uFE0F\u20E3 ")) << bob.detailText;
  EXPECT_EQ(bob.accessibilityHint, "1 unplayed");
  EXPECT_DOUBLE_EQ(bob.alpha, 0.5) << "nothing selected yet";
  deliver("carol", "Carol");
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
  Application::shared().setIconBadgeNumber(3);
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  EXPECT_EQ(asked_,
            (std::vector<std::string>{"cancel", "play " + b1 + " (replay)",
                                      "play " + b2 + " (replay)", "play " + b3 + " (replay)"}));
  EXPECT_EQ(UserDefaults::standard().stringForKey("quarnel_recipient_userid"), "bob");
  EXPECT_EQ(screen().views().recipientName->text(), " Bob");
  auto row = table().cell({0, 0});
  EXPECT_EQ(row.animationCycleMs, 1000) << "loading";
  EXPECT_TRUE(row.detailText.starts_with("2\uFE0F\u20E3 ")) << "the loading one is not waiting";
  EXPECT_DOUBLE_EQ(row.alpha, 1);

  playToEnd(b1);
  EXPECT_EQ(message(b1)->unplayedConversation(), nullptr);
  EXPECT_EQ(badgeUpdates_, std::vector<int>{2});
  EXPECT_EQ(Application::shared().iconBadgeNumber(), 2);
  EXPECT_TRUE(markedPlayed(b1));
  EXPECT_TRUE(UserDefaults::standard().boolForKey("quarnel_recv_message"));

  post(kQuarnelAudioLoading, b2);
  post(kQuarnelAudioStarted, b2);
  EXPECT_TRUE(replayLit());
  EXPECT_EQ(table().cell({0, 0}).animationCycleMs, 500) << "playing";
  tapReplay();  // stop
  EXPECT_FALSE(replayLit());
  EXPECT_EQ(asked_.back(), "cancel");
  // The coordinator ends what it held and tells; a finish can still arrive for the cut one.
  post(kQuarnelAudioCancelled, b2);
  post(kQuarnelAudioCancelled, b3);
  post(kQuarnelAudioFinished, b2);
  EXPECT_NE(message(b2)->unplayedConversation(), nullptr);
  EXPECT_NE(message(b3)->unplayedConversation(), nullptr);
  EXPECT_EQ(badgeUpdates_, std::vector<int>{2});
  EXPECT_FALSE(peer().state().messages().find(b2)->played);
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
  EXPECT_TRUE(table().cell({0, 0}).detailText.starts_with("2\uFE0F\u20E3 "));
}

TEST_F(MainScreenPlaybackTest, HeardAtBadgeZeroIsStillReportedWithoutABadgeUpdate) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  playToEnd(b1);
  EXPECT_TRUE(badgeUpdates_.empty());
  EXPECT_TRUE(markedPlayed(b1));
}

TEST_F(MainScreenPlaybackTest, OfflineTapOnlyCancels) {
  deliver("bob", "Bob");
  env().loop().runPending();
  NetworkClient::reachability().setOverride(Reachability::Status::NotReachable);
  table().userSelectedRow({0, 0});
  EXPECT_EQ(asked_, std::vector<std::string>{"cancel"});
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
}

TEST_F(MainScreenPlaybackTest, ReplayFallsBackToTheLastReceivedOrExplains) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  playToEnd(b1);
  asked_.clear();
  tapReplay();
  EXPECT_EQ(asked_, (std::vector<std::string>{"cancel", "play " + b1 + " (replay)"}));
  EXPECT_TRUE(replayLit());
  post(kQuarnelAudioCancelled, b1);
  // A conversation with only sent messages: nothing to replay, and the user is told why.
  Contact dave;
  dave.userID = "dave";
  dave.name = "Dave";
  auto* context = MainAppDelegate::shared().managedObjectContext();
  MainAppDelegate::fetchConversationForContact(dave, Date::now(), *context, true, true);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  env().loop().runPending();
  MainAppDelegate::setCurrentRecipient(&dave, true);
  tapReplay();
  EXPECT_FALSE(replayLit());
  ASSERT_FALSE(env().alerts().history().empty());
  EXPECT_TRUE(env().alerts().history().back().message.starts_with(
      "This conversation contains only messages that you've sent."));
}

TEST_F(MainScreenPlaybackTest, AMessageSetAsideSilentlyDoesNotLeaveItsRowBusy) {
  const std::string b1 = deliver("bob", "Bob");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  // The coordinator dropped the message (no audio) without a word: the row shows loading.
  ASSERT_FALSE(table().cell({0, 0}).animationImages.empty());
  asked_.clear();
  table().userSelectedRow({0, 0});
  EXPECT_TRUE(asked_.empty()) << "a busy row ignores taps";
  // The replay button cancels everything and asks again; the row is usable again.
  tapReplay();
  EXPECT_EQ(asked_, (std::vector<std::string>{"cancel", "play " + b1 + " (replay)"}));
  post(kQuarnelAudioCancelled, b1);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  EXPECT_TRUE(table().cell({0, 0}).animationImages.empty());
}

TEST_F(MainScreenPlaybackTest, HelpAfterAFinishFriendBubbleOnceGroupHintOnce) {
  const std::string b1 = deliver("bob", "Bob"), b2 = deliver("bob", "Bob");
  env().loop().runPending();
  auto& friendBubble = *screen().views().helpFriendView;
  playToEnd(b1);
  EXPECT_FALSE(friendBubble.isHidden()) << "bob is not a friend yet";
  screen().hideHelpFriendView();
  playToEnd(b2);
  EXPECT_TRUE(friendBubble.isHidden()) << "hidden once: never again";

  const std::string g1 = deliver("carol", "Carol", std::nullopt, "*group1"),
                    g2 = deliver("dave", "Dave", std::nullopt, "*group1");
  env().loop().runPending();
  const auto alertsBefore = env().alerts().history().size();
  playToEnd(g1);
  playToEnd(g2);
  ASSERT_EQ(env().alerts().history().size(), alertsBefore + 1);
  EXPECT_TRUE(env().alerts().history().back().message.starts_with(
      "You have received a message from a public group."));
}

TEST_F(MainScreenPlaybackTest, GroupRowShowsWhoIsSpeaking) {
  const std::string g1 = deliver("carol", "Carol", std::nullopt, "*group1");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  post(kQuarnelAudioLoading, g1);
  post(kQuarnelAudioStarted, g1);
  EXPECT_EQ(table().cell({0, 0}).detailText, "Carol");
  post(kQuarnelAudioFinished, g1);
  EXPECT_NE(table().cell({0, 0}).detailText, "Carol");
}

}  // namespace
}  // namespace qn::test
