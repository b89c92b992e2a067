// Accepting invitations against the peer: the alert and analytics for each answer, the
// friends an accepted app request brings, the body a code or request IDs make, and an
// invitation link opened at launch that is answered only after the first registration.
#include <gtest/gtest.h>

#include "Classes/QNFriend.h"
#include "Classes/QNOperationQueue.h"
#include "Operations/InvitationResponseOperation.h"
#include "PeopleFixture.h"
#include "platform/Analytics.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

// Sends invitation answers to the peer through a private queue and collects the alerts and
// analytics each answer produces.
class InvitationResponse : public PeopleFixture {
 protected:
  // Turns the main loop until `done`. The limit only guards against a hang: a sanitizer build
  // on a busy machine needs seconds for each new TLS connection.
  bool waitFor(const std::function<bool()>& done) {
    // The limit is two minutes of turning the main loop.
    return env().runUntil(done, std::chrono::minutes(2));
  }
  // What the delegate queued (registrations, responses) ends before the peer goes.
  void TearDown() override {
    // Requests that the app delegate queued must finish before the peer is torn down.
    EXPECT_TRUE(waitFor([] { return networkOpQueue().operationCount() == 0; }));
    PeopleFixture::TearDown();
  }
  // Runs the operation on a worker, as the network queue does, and turns the main loop until
  // it has shown its alert.
  Alert respond(const std::shared_ptr<InvitationResponseOperation>& op) {
    // The operation runs on the test's own queue, so the wait on isFinished covers it; TearDown's
    // drain only watches the shared network queue.
    queue.addOperation(op);
    EXPECT_TRUE(waitFor([&] { return op->isFinished(); }));
    EXPECT_FALSE(env().alerts().open().empty());
    // Takes the latest open alert, or a default Alert when none is open, so a missing alert fails
    // the checks instead of crashing.
    Alert shown = env().alerts().open().empty() ? Alert{} : env().alerts().open().back();
    // Answers open alerts with button 0 until none is left, so each case starts with no alert
    // open.
    while (env().alerts().answer(0)) {
    }
    return shown;
  }
  static std::string lastLabel() {
    auto events = Analytics::shared().recent();
    // The label of the latest analytics event, or "" when there are none.
    return events.empty() ? "" : events.back().value("label", "");
  }
  OperationQueue queue{"invitation test"};
};

TEST_F(InvitationResponse, EachAnswerHasItsAlertAndLabel) {
  struct Case {
    const char* name;
    std::string code;  // empty: app requests
    int status;
    std::string text, label;
  };
  // Codes containing '_' read as validation links ("a_b") and other codes as invitations ("abc"),
  // as the expected texts show.
  const Case cases[] = {
      {"invitation accepted", "abc", 200, "Invitation accepted.", "invitecode"},
      {"app request accepted", "", 200, "Invitation accepted.", "apprequest"},
      {"validation already accepted", "a_b", 202,
       "Validation link was accepted, although you had already been validated at this address.",
       "alreadyfriends"},
      {"invitation already friends", "abc", 202,
       "Invitation was accepted, although you were already friends with this user.",
       "alreadyfriends"},
      {"invitation gone", "abc", 410,
       "Invitation could not be accepted.\n\nIt may have expired or someone already accepted it "
       "(maybe you?)",
       "noexist"},
      {"server error", "a_b", 500,
       "Validation link was not accepted due to network or server error.", "error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One fault per case, taken by that case's request.
    peer().faults().push("ptt/InviteResponse", peer::Fault::status(c.status));
    // A 500 is pushed twice, so that a second attempt also meets a server error.
    if (c.status == 500) peer().faults().push("ptt/InviteResponse", peer::Fault::status(500));
    // An empty code selects the app-request constructor, with one request ID "1" and no extra
    // headers.
    auto op = c.code.empty()
                  ? std::make_shared<InvitationResponseOperation>(
                        std::vector<std::string>{"1"}, std::map<std::string, std::string>{})
                  : std::make_shared<InvitationResponseOperation>(c.code);
    EXPECT_EQ(op->queuePriority(), QueuePriority::Low);
    EXPECT_EQ(respond(op).message, c.text);
    EXPECT_EQ(lastLabel(), c.label);
  }
}

TEST_F(InvitationResponse, BodiesCannotGainFields) {
  // Letters, digits, '-' and '_' pass through unchanged.
  EXPECT_EQ(InvitationResponseOperation("ab-c_9").postData(), "inviteCode=ab-c_9");
  // The '&' is percent-encoded, so the code cannot start a second field.
  EXPECT_EQ(InvitationResponseOperation("x&fbreqid=1").postData(), "inviteCode=x%26fbreqid=1");
  // Each request ID becomes its own fbreqid field, and the body ends with '&'.
  EXPECT_EQ(InvitationResponseOperation(std::vector<std::string>{"11", "22"}, {}).postData(),
            "fbreqid=11&fbreqid=22&");
  // Rejected: empty, a space, '&' and '=', bytes outside ASCII, and '/'.
  for (const char* bad : {"", "a b", "x&y=1", "\xc3\x85", "a/b"})
    EXPECT_FALSE(InvitationResponseOperation::isValidInviteCode(bad)) << bad;
  EXPECT_TRUE(InvitationResponseOperation::isValidInviteCode("Ab_9-z"));
}

TEST_F(InvitationResponse, AcceptedAppRequestsBringTheirFriendsOnTheMainThread) {
  auto& contacts = peer().state().contacts();
  // Both users are registered on the peer, and the registration forms give Ann's encoded name.
  contacts.registerContact("100001", "name=Me&address=email:me@x.org", 1);
  contacts.registerContact("u42", "name=Ann%20Lee&address=email:ann@x.org", 2);
  // The peer already holds the friendship at trust 4, so accepting brings Ann into the local
  // friend list.
  contacts.befriend("100001", "u42", 4);
  int refreshes = 0, senderChanges = 0;
  bool allOnMain = true;
  auto& center = NotificationCenter::defaultCenter();
  // Each observer counts its notification and records whether every delivery came on the main
  // thread.
  auto a = center.addObserver("kQuarnelContextRefresh", [&](const Notification&) {
    ++refreshes;
    allOnMain = allOnMain && isMainThread();
  });
  auto b = center.addObserver("kQuarnelSenderChanged", [&](const Notification&) {
    ++senderChanges;
    allOnMain = allOnMain && isMainThread();
  });
  // The extra header must reach the request unchanged, as checked below.
  respond(std::make_shared<InvitationResponseOperation>(
      std::vector<std::string>{"123"},
      std::map<std::string, std::string>{{"X-Quarnel-Auth-Facebook", "token"}}));
  // Delivers what the operation posted to the main loop before the store is read.
  env().loop().runPending();
  auto* context = MainAppDelegate::shared().managedObjectContext();
  QNFriend* ann = MainAppDelegate::fetchFriendByUserID("u42", std::nullopt, *context);
  ASSERT_NE(ann, nullptr);
  // The name comes back decoded from "Ann%20Lee".
  EXPECT_EQ(ann->name(), "Ann Lee");
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(senderChanges, 1);
  EXPECT_TRUE(allOnMain);
  auto asked = peer().requests().forPath("ptt/InviteResponse");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.back().headers.count("X-Quarnel-Auth-Facebook"), 1u);

  // An empty reply merges nothing, but the registration is still sent again.
  peer().faults().push("ptt/InviteResponse", peer::Fault::status(200));
  respond(std::make_shared<InvitationResponseOperation>(std::vector<std::string>{"124"},
                                                        std::map<std::string, std::string>{}));
  env().loop().runPending();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(senderChanges, 2);
  // Observers are removed before the counters they capture go out of scope.
  center.removeObserver(a);
  center.removeObserver(b);
}

TEST_F(InvitationResponse, OfflineSendsNothing) {
  // Forces the app to see no network.
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  EXPECT_EQ(respond(std::make_shared<InvitationResponseOperation>("abc")).message,
            "You must be online to accept invitations.\n\nPlease click the link again when you "
            "have regained Internet access.");
  EXPECT_EQ(lastLabel(), "nonetwork");
  EXPECT_EQ(peer().requests().forPath("ptt/InviteResponse").size(), 0u);
}

// A link opened at launch waits for the first registration, then asks, then is answered.
TEST_F(InvitationResponse, InviteAtLaunchIsAnsweredAfterTheFirstRegistration) {
  auto& delegate = MainAppDelegate::shared();
  // On the peer, invitation inv42 leads to u42.
  peer().state().contacts().addInvitation("inv42", "u42");
  Contact me = contactWith("Me", {"email:me@x.org"});
  // Stores this profile's sender preferences so that registerSender has someone to register.
  me.setPrefsForPrefix("quarnel_sender");
  UserDefaults::standard().setBool("quarnel_notice_terms2", true);
  // Marks the launch as unfinished, so runURLCommand only keeps the code.
  delegate.initialized = false;
  EXPECT_TRUE(delegate.runURLCommand("ombrel://invite/inv42"));
  EXPECT_EQ(delegate.inviteCode, "inv42");
  EXPECT_TRUE(env().alerts().open().empty()) << "nothing asked before the launch has finished";

  // With this responder set, registering sends the kept invitation.
  MainAppDelegate::shared().setInvitationResponder(
      [&delegate] { delegate.sendInvitationResponse(); });
  // Registering clears the kept code and asks the question.
  delegate.registerSender();
  EXPECT_FALSE(delegate.inviteCode);
  ASSERT_EQ(env().alerts().open().size(), 1u);
  EXPECT_EQ(env().alerts().open().front().message, "Accept this invitation?");
  // Button 1 accepts.
  ASSERT_TRUE(env().alerts().answer(1));
  ASSERT_TRUE(waitFor([&] { return !env().alerts().open().empty(); }));
  EXPECT_EQ(env().alerts().open().front().message, "Invitation accepted.");
  env().alerts().answer(0);
  MainAppDelegate::shared().setInvitationResponder(nullptr);
  delegate.registerSender();  // later registrations have nothing left to send
  EXPECT_TRUE(env().alerts().open().empty());

  auto registered = peer().requests().forPath("ptt/RegisterContact");
  auto answered = peer().requests().forPath("ptt/InviteResponse");
  ASSERT_FALSE(registered.empty());
  ASSERT_EQ(answered.size(), 1u);
  // The registration reached the peer before the answer did.
  EXPECT_LT(registered.front().arrived, answered.front().arrived);
  // Accepting made the two users friends at trust 4 on the peer.
  EXPECT_EQ(peer().state().contacts().trustLevel("100001", "u42"), 4);
}

TEST_F(InvitationResponse, NoOnTheQuestionSendsNothing) {
  auto& delegate = MainAppDelegate::shared();
  // With the launch finished, a link asks its question at once.
  delegate.initialized = true;
  // "abc_d" contains '_', so it is asked about as a validation link.
  EXPECT_TRUE(delegate.runURLCommand("ombrel://invite/abc_d"));
  ASSERT_EQ(env().alerts().open().size(), 1u);
  EXPECT_EQ(env().alerts().open().front().message,
            "Confirm your address with this validation link?");
  // Button 0 declines.
  env().alerts().answer(0);
  delegate.initialized = false;
  EXPECT_TRUE(waitFor([] { return networkOpQueue().operationCount() == 0; }));
  EXPECT_EQ(peer().requests().forPath("ptt/InviteResponse").size(), 0u);
  // Declining also drops the kept code.
  EXPECT_FALSE(delegate.inviteCode);
}

TEST_F(InvitationResponse, SettingsLinkSendsOnlyWhatTheUserWasShown) {
  auto& delegate = MainAppDelegate::shared();
  // The note value "a%26b=c" must arrive decoded as "a&b=c".
  EXPECT_TRUE(delegate.runURLCommand("ombrel://settings?privacy=2&note=a%26b=c"));
  ASSERT_EQ(env().alerts().open().size(), 1u);
  // The question names exactly the settings the link carries.
  EXPECT_NE(env().alerts().open().front().message.find("privacy, note"), std::string::npos);
  env().alerts().answer(1);
  ASSERT_TRUE(waitFor([&] { return !env().alerts().open().empty(); }));
  EXPECT_EQ(env().alerts().open().front().message, "Settings updated.");
  env().alerts().answer(0);
  auto stored = peer().state().preferences().settingsFor("100001");
  ASSERT_TRUE(stored);
  // The peer stored exactly these two fields, with the note decoded.
  EXPECT_EQ(*stored, (peer::FormFields{{"privacy", "2"}, {"note", "a&b=c"}}));
}

}  // namespace
}  // namespace qn::test
