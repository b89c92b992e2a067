// Facebook and Twitter against the peer, the browser step scripted: sign-in, friend import,
// the registration's credential headers, logout, and Twitter invitations.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/RegisterContactOperation.h"
#include "Social/FacebookSharer.h"
#include "Social/TwitterNetwork.h"
#include "SocialFixture.h"

namespace qn::test {
namespace {

class SocialEndToEnd : public SocialFixture {
 protected:
  std::vector<std::string> externalIDs(const std::string& prefix) {
    std::vector<std::string> ids;
    for (auto* row : friendsWithPrefix(prefix)) ids.push_back(row->externalID().value_or(""));
    std::ranges::sort(ids);
    return ids;
  }

  // Registers the own contact through the network queue, as the delegate does.
  std::map<std::string, bool> registerAndReadNetworks() {
    UserDefaults::standard().setBool(kTermsAcceptedKey, true);
    UserDefaults::standard().removeObjectForKey(kRegisterContactKey);
    Contact me;
    me.name = "Alex";
    me.addresses = std::vector<std::string>{"email:alex@example.org"};
    auto op = std::make_shared<RegisterContactOperation>(me);
    networkOpQueue().addOperation(op);
    EXPECT_TRUE(env().runUntil([&] { return op->isFinished(); }));
    return peer().state().social.lastRegistration("100001");
  }

  peer::SocialAccounts& social() { return peer().state().social; }
};

TEST_F(SocialEndToEnd, BothNetworksConnectImportFriendsRegisterAndDisconnect) {
  connect(*facebook());
  EXPECT_EQ(facebook()->loggedInContact().name, "Alex Demo");
  // Three friends over two Graph pages; one without a user name has a single address.
  EXPECT_EQ(externalIDs("fb:"),
            (std::vector<std::string>{"fb://profile/100002", "fb://profile/100003",
                                      "fb://profile/100004"}));
  for (auto* row : friendsWithPrefix("fb:")) {
    EXPECT_EQ(row->trustLevel(), 4);
    const auto addresses = row->contact()->addresses.value_or(std::vector<std::string>{});
    EXPECT_EQ(addresses.size(), row->externalID() == "fb://profile/100003" ? 1u : 2u);
  }
  EXPECT_EQ(answerAlerts(),
            std::vector<std::string>{"You are connected to your Facebook account."});

  connect(*twitter());
  EXPECT_EQ(twitter()->loggedInDisplayName(), "@alexdemo");
  EXPECT_EQ(externalIDs("twitter:"),
            (std::vector<std::string>{"twitter:@brookdemo", "twitter:@caseydemo"}));
  EXPECT_EQ(answerAlerts(), std::vector<std::string>{"You are connected to your Twitter account."});
  EXPECT_TRUE(twitter()->authenticationParameters().ends_with(",0"));

  // One header per connected network, each one the peer accepts.
  EXPECT_EQ(registerAndReadNetworks(),
            (std::map<std::string, bool>{{"Facebook", true}, {"Twitter", true}}));

  facebook()->disconnect();
  settle(*facebook());
  EXPECT_TRUE(externalIDs("fb:").empty());
  EXPECT_EQ(externalIDs("twitter:").size(), 2u);
  EXPECT_FALSE(facebook()->loggedInContact().isValid());
  EXPECT_EQ(registerAndReadNetworks(), (std::map<std::string, bool>{{"Twitter", true}}));

  twitter()->disconnect();
  settle(*twitter());
  EXPECT_TRUE(externalIDs("twitter:").empty());
  EXPECT_TRUE(registerAndReadNetworks().empty());
}

TEST_F(SocialEndToEnd, TwitterLoadsFollowedAccountsInBatchesOfAHundred) {
  std::vector<peer::TwitterUser> following;
  for (std::uint64_t i = 0; i < 250; ++i)
    following.push_back({8000000 + i, "user" + std::to_string(i), "User " + std::to_string(i)});
  social().setTwitterAccount({7000001, "alexdemo", "Alex Demo"}, following);
  int finished = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelSocialNetworkRefreshFinished), [&](const Notification& n) {
    if (*n.objectAs<SocialNetwork*>() == twitter()) ++finished;
  });
  connect(*twitter());
  EXPECT_EQ(friendsWithPrefix("twitter:").size(), 250u);
  EXPECT_EQ(finished, 1);
  std::size_t lookups = 0;
  for (const auto& entry : peer().requests().entries())
    if (entry.path == "/twitter/1.1/users/lookup.json") ++lookups;
  EXPECT_EQ(lookups, 3u);
}

struct InviteCase {
  const char* name;
  const char* screenName;
  bool canDM;
  bool confirmTweet;
  const char* expectedPost;  // "dm", "tweet" or "" for nothing sent
  bool expectSentAlert;
};

class TwitterInvitation : public SocialEndToEnd,
                          public ::testing::WithParamInterface<InviteCase> {};

TEST_P(TwitterInvitation, GoesOutAsTheFriendshipAllows) {
  const auto& c = GetParam();
  connect(*twitter());
  answerAlerts();
  social().setCanDM(c.screenName, c.canDM);
  Contact invitee;
  invitee.name = "Invitee";
  invitee.addresses = std::vector<std::string>{std::string("twitter:@") + c.screenName};
  twitter()->inviteContact(invitee, "https://127.0.0.1/web/i/abc");
  std::vector<std::string> alerts;
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
  if (!c.canDM) {
    // The confirmation first ("Continue" sends the tweet), then the compose form.
    const auto& confirmation = env().alerts().open().front();
    EXPECT_NE(confirmation.message.find("isn\u2019t following you"), std::string::npos);
    env().alerts().answer(1);
    ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
    EXPECT_NE(env().alerts().open().front().message.find(std::string("@") + c.screenName),
              std::string::npos);
    env().alerts().answer(c.confirmTweet ? 1 : 0);
  }
  if (*c.expectedPost) env().runUntil([&] { return !social().posts().empty(); });
  // The sent alert follows the reply; give it a moment either way.
  env().runUntil([] { return false; }, std::chrono::milliseconds(300));
  alerts = answerAlerts();
  const auto posts = social().posts();
  if (*c.expectedPost) {
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, c.expectedPost);
    EXPECT_NE(posts[0].text.find("Talk to me on Ombrel!"), std::string::npos);
  } else {
    EXPECT_TRUE(posts.empty());
  }
  const bool sentAlert = std::ranges::any_of(
      alerts, [](const std::string& a) { return a.starts_with("Invitation sent."); });
  EXPECT_EQ(sentAlert, c.expectSentAlert);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TwitterInvitation,
    ::testing::Values(InviteCase{"DirectMessage", "brookdemo", true, false, "dm", true},
                      InviteCase{"TweetConfirmed", "caseydemo", false, true, "tweet", false},
                      InviteCase{"TweetCancelled", "caseydemo", false, false, "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// A direct message Twitter refuses is reported as a failure, never as a sent invitation.
TEST_F(SocialEndToEnd, RefusedDirectMessageIsAFailure) {
  connect(*twitter());
  answerAlerts();
  auto& network = static_cast<TwitterNetwork&>(*twitter());
  network.inviteeTwitterUsername = "caseydemo";
  network.sendDirectMessage("hello", "caseydemo");  // caseydemo does not follow the user
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
  const auto alerts = answerAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("An error occurred looking up information from Twitter."),
            std::string::npos);
  EXPECT_NE(alerts[0].find("not following you"), std::string::npos);
  EXPECT_FALSE(UserDefaults::standard().objectForKey(kLastInvitationSentKey));
  EXPECT_TRUE(social().posts().empty());
}

// A token Twitter no longer accepts (code 89) logs the user out of Twitter.
TEST_F(SocialEndToEnd, RevokedTwitterTokenLogsOut) {
  connect(*twitter());
  answerAlerts();
  social().revokeTwitterTokens();
  SocialNetwork::checkAllForValidCredentials();
  ASSERT_TRUE(env().runUntil([&] { return !twitter()->isSessionValid(); }));
  settle(*twitter());
  const auto alerts = answerAlerts();
  EXPECT_EQ(alerts, std::vector<std::string>{"Sorry, Twitter logged us out. Log back in to access "
                                             "your list of Twitter friends."});
  EXPECT_TRUE(friendsWithPrefix("twitter:").empty());
}

// The sharer has no login of its own: it connects Facebook, then posts what was waiting.
TEST_F(SocialEndToEnd, FacebookSharerPostsOnceConnected) {
  FacebookSharer sharer;
  int finished = 0, failed = 0;
  sharer.delegate.finished = [&] { ++finished; };
  sharer.delegate.failed = [&](const std::string&) { ++failed; };
  sharer.share({ShareItem::Kind::Text, "", "", "Hello from Ombrel", {}, {}});
  ASSERT_TRUE(env().runUntil([this] { return opened.has_value(); }));
  ASSERT_TRUE(browse());
  ASSERT_TRUE(env().runUntil([&] { return finished + failed > 0; }));
  EXPECT_EQ(finished, 1);
  settle(*facebook());
  std::size_t posts = 0;
  for (const auto& entry : peer().requests().entries())
    if (entry.method == "POST" && entry.path == "/graph/me/feed") ++posts;
  EXPECT_EQ(posts, 1u);
  // Once connected, a link goes straight out.
  sharer.share({ShareItem::Kind::Link, "https://example.org/x", "A link", "caption", {}, {}});
  ASSERT_TRUE(env().runUntil([&] { return finished == 2; }));
}

// An app-request link, like the app's own invitation links, is accepted only once the user
// says so; a tweet Twitter refuses is told, not only logged.
TEST_F(SocialEndToEnd, AppRequestLinksAskAndARefusedTweetIsTold) {
  connect(*facebook());
  answerAlerts();
  const std::string link = "fb100000000001://invite?request_ids=11%2C22";
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer ? "Yes" : "No");
    EXPECT_TRUE(MainAppDelegate::shared().openURL(link));
    ASSERT_EQ(env().alerts().open().size(), 1u);
    EXPECT_EQ(env().alerts().open().front().message, "Accept this invitation?");
    env().alerts().answer(answer);
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    EXPECT_EQ(peer().requests().forPath("ptt/InviteResponse").size(),
              static_cast<std::size_t>(answer));
    answerAlerts();
  }

  connect(*twitter());
  answerAlerts();
  peer().faults().setStanding("/twitter/1.1/statuses/update.json", peer::Fault::status(403));
  bool posted = true, finished = false;
  static_cast<TwitterNetwork&>(*twitter()).twitter().shareText("hello", [&](bool ok) {
    posted = ok;
    finished = true;
  });
  ASSERT_EQ(env().alerts().open().size(), 1u);
  env().alerts().answer(1);  // Tweet
  ASSERT_TRUE(env().runUntil([&] { return finished; }));
  EXPECT_FALSE(posted);
  EXPECT_EQ(answerAlerts(),
            std::vector<std::string>{"Twitter did not post your tweet. Please try again later."});
}

// Logging out while the friends are still coming (the first of two pages, or the second):
// what comes back for the closed session is dropped, and no further page is asked for.
class LogoutDuringFriendsFetch : public SocialEndToEnd,
                                 public ::testing::WithParamInterface<long> {};

TEST_P(LogoutDuringFriendsFetch, KeepsNothingOfIt) {
  const long slowPage = GetParam();
  constexpr std::string_view kFriends = "/graph/me/friends";
  auto friendRequests = [&] {
    return std::ranges::count_if(peer().requests().entries(),
                                 [&](const auto& e) { return e.path == kFriends; });
  };
  connect(*facebook());
  answerAlerts();
  const auto before = friendRequests();
  if (slowPage == 1) peer().faults().push(kFriends, peer::Fault{});
  peer().faults().push(kFriends, peer::Fault::delayed(std::chrono::milliseconds(300)));
  facebook()->refresh();
  // The main loop turns meanwhile: it asks for the second page.
  ASSERT_TRUE(env().runUntil([&] { return friendRequests() == before + slowPage + 1; }));
  facebook()->disconnect();
  settle(*facebook());
  // The slow page's reply has come back and had its turn on the main loop.
  ASSERT_TRUE(env().runUntil([&] {
    return std::ranges::all_of(peer().requests().entries(),
                               [&](const auto& e) { return e.path != kFriends || e.finished; });
  }));
  env().runUntil([] { return false; }, std::chrono::milliseconds(300));
  settle(*facebook());
  EXPECT_TRUE(externalIDs("fb:").empty());
  EXPECT_EQ(friendRequests(), before + slowPage + 1);
  EXPECT_EQ(answerAlerts(), std::vector<std::string>{}) << "nothing of the closed session";
}

INSTANTIATE_TEST_SUITE_P(Pages, LogoutDuringFriendsFetch, ::testing::Values(0L, 1L),
                         [](const auto& row) {
                           return std::string(row.param == 0 ? "FirstPage" : "SecondPage");
                         });

// The app becomes active again while the browser is open (the user switched back to it):
// the login under way is still completed and recorded when the browser returns.
TEST_F(SocialEndToEnd, BecomingActiveDuringTheBrowserStepKeepsTheLogin) {
  facebook()->connect();
  ASSERT_TRUE(env().runUntil([this] { return opened.has_value(); }));
  SocialNetwork::wakeup();
  ASSERT_TRUE(browse());
  ASSERT_TRUE(env().runUntil([] { return facebook()->loggedInContact().isValid(); }));
  EXPECT_EQ(facebook()->loggedInContact().name, "Alex Demo");
  EXPECT_EQ(answerAlerts(),
            std::vector<std::string>{"You are connected to your Facebook account."});
}

// Without a web browser no sign-in begins, and the alert says that much: nothing was looked up.
TEST_F(SocialEndToEnd, WithoutABrowserTheSignInSaysSo) {
  Application::shared().setURLOpener([](const std::string&) { return false; });
  for (SocialNetwork* network : {facebook(), twitter()}) {
    SCOPED_TRACE(network->name());
    network->connect();
    ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
    EXPECT_EQ(answerAlerts(), std::vector<std::string>{"No web browser could be opened to sign "
                                                       "in to " +
                                                       network->name() + "."});
    EXPECT_FALSE(network->isSessionValid());
    EXPECT_FALSE(network->isConnecting());
  }
}

// A login return that this process did not ask for plants no token.
TEST_F(SocialEndToEnd, ForeignLoginReturnIsIgnored) {
  EXPECT_TRUE(MainAppDelegate::shared().openURL(
      "fb100000000001://authorize#access_token=planted&expires_in=100&state=guess"));
  EXPECT_FALSE(facebook()->isSessionValid());
  EXPECT_TRUE(
      MainAppDelegate::shared().openURL("ombrel://oauth/twitter?oauth_token=x&oauth_verifier=y"));
  EXPECT_FALSE(twitter()->isSessionValid());
}

}  // namespace
}  // namespace qn::test
