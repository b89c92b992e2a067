// Recipient resolution against the peer: a known address becomes the current recipient,
// several candidates and unknown people open the unresolved-recipient screen, refusals and
// group answers end in their alerts, and the busy overlay is gone after every outcome.
#include <gtest/gtest.h>

#include "Controllers/ContactResolverController.h"
#include "Controllers/UnresolvedContactViewController.h"
#include "PeopleFixture.h"
#include "platform/Config.h"

namespace qn::test {
namespace {

using peer::DirectoryUser;

// The fixture gives each test a directory of four users. Ann and Cy have one match each, the two
// Bo users share one phone address, and Shy is the only user added with the fourth field true.
class Resolver : public PeopleFixture {
 protected:
  void SetUp() override {
    PeopleFixture::SetUp();
    peer().state().directory.addUser({"u42", "Ann Lee", {"email:ann@x.org"}, false, 0, 4});
    peer().state().directory.addUser({"u7", "Bo One", {"tel:+15550001"}, false, 0, 3});
    peer().state().directory.addUser({"u8", "Bo Two", {"tel:+15550001"}, false, 0, 2});
    peer().state().directory.addUser({"u9", "Shy", {"email:shy@x.org"}, true, 0, 4});
  }

  // Dims the tab bar as the callers do, resolves, and turns the loop until `done`.
  void resolve(const Contact& contact, const std::function<bool()>& done) {
    // Dims the tabs first so that the later overlayOnTabs() checks show the resolver removed the
    // overlay. Without this, those checks would pass whether or not anything was removed.
    QNUIUtils::fadeInOverlay(tabs->view());
    ContactResolverController::make()->resolveContact(contact);
    // A failed ASSERT here returns only from this helper. The calling test goes on, and its later
    // checks report the failure again.
    ASSERT_TRUE(env().runUntil(done));
  }
  UnresolvedContactViewController* presentedScreen() {
    return dynamic_cast<UnresolvedContactViewController*>(tabs->presentedViewController());
  }
  bool screenShownAfterDelay() {
    // Moves the loop's clock past the controller's delay so that its timer fires. The screen can
    // only be presented once that happens.
    env().loop().advance(ContactResolverController::kUnresolvedScreenDelay);
    return presentedScreen() != nullptr;
  }
  std::size_t resolveRequests() { return peer().requests().forPath("ptt/ResolveContact").size(); }
  // Looks only at the newest ResolveContact request. Its location value must begin with the
  // latitude 45.01 set in location_fix.
  bool lastResolveCarriedLocation() {
    auto all = peer().requests().forPath("ptt/ResolveContact");
    for (auto& [key, value] : all.back().query)
      if (key == "location") return value.starts_with("<+45.01");
    return false;
  }
};

TEST_F(Resolver, KnownAddressBecomesTheCurrentRecipient) {
  Contact picked = contactWith("Ann", {"email:ann@x.org"});
  picked.localRecordID = 12;
  // Waiting for a recipient change, rather than for a timer, works only on the direct-match path.
  // That path needs no screen.
  resolve(picked, [&] { return recipientChangeCount > 0; });
  Contact now = currentRecipient();
  EXPECT_EQ(now.userID, "u42");
  EXPECT_EQ(now.name, "Ann Lee");
  EXPECT_EQ(now.localRecordID, 12);  // the address-book record of the picked person stays
  EXPECT_FALSE(overlayOnTabs());
  EXPECT_EQ(presentedScreen(), nullptr);
}

TEST_F(Resolver, AnAddressAnotherClientRegisteredFindsItsUser) {
  peer().state().contacts().registerContact(
      "u77", "privacy=3&name=Cy%20Reg&address=email%3Acy%40x.org", 1000);
  resolve(contactWith("Cy", {"email:cy@x.org"}), [&] { return recipientChangeCount > 0; });
  EXPECT_EQ(currentRecipient().userID, "u77");
  EXPECT_EQ(currentRecipient().name, "Cy Reg");
}

TEST_F(Resolver, SeveralCandidatesShowTheChoiceAfterTwoSeconds) {
  // With several candidates, nothing is presented at once; a timer is scheduled instead. The wait
  // therefore ends when a timer is pending, not on any visible result.
  resolve(contactWith("Bo", {"tel:+15550001"}),
          [&] { return env().loop().pendingTimerCount() > 0; });
  EXPECT_EQ(presentedScreen(), nullptr);  // not before the delay
  ASSERT_TRUE(screenShownAfterDelay());
  auto* screen = presentedScreen();
  ASSERT_EQ(screen->contactResolutions().size(), 2u);
  EXPECT_EQ(screen->contactResolutions()[0].name, "Bo One");
  EXPECT_EQ(screen->contactResolutions()[1].senderTrustLevel, 2);
  EXPECT_NE(screen->messageText().find("multiple users"), std::string::npos);
  EXPECT_FALSE(overlayOnTabs());

  // Picking a candidate makes it the recipient.
  screen->view();
  // Row {0, 1} is the second candidate, so the recipient becomes u8 (Bo Two), not the first listed
  // match. The count of 1 shows the choice changed the recipient just once.
  screen->didSelectRow(*screen->candidateTable(), {0, 1});
  EXPECT_EQ(currentRecipient().userID, "u8");
  EXPECT_EQ(recipientChangeCount, 1);
}

TEST_F(Resolver, UnknownAddressOffersTheChannelsItsAddressesAllow) {
  resolve(contactWith("Cy", {"email:cy@x.org", "tel:+15559999"}),
          [&] { return env().loop().pendingTimerCount() > 0; });
  ASSERT_TRUE(screenShownAfterDelay());
  auto* screen = presentedScreen();
  EXPECT_TRUE(screen->contactResolutions().empty());
  EXPECT_TRUE(screen->button("inviteEmail")->isEnabled());
  EXPECT_FALSE(screen->button("inviteSMS")->isEnabled());  // no direct texts on this desktop
  EXPECT_FALSE(screen->button("inviteFacebook")->isEnabled());
  EXPECT_TRUE(screen->candidateTable()->isHidden());
  // rfind(..., 0) == 0 checks that the text starts with the given prefix.
  EXPECT_EQ(screen->messageText().rfind("Cy is either not registered", 0), 0u);
}

TEST_F(Resolver, PrivacyRefusalOpensTheRefusedScreen) {
  resolve(contactWith("Shy", {"email:shy@x.org"}),
          [&] { return env().loop().pendingTimerCount() > 0; });
  ASSERT_TRUE(screenShownAfterDelay());
  EXPECT_TRUE(presentedScreen()->contactResolutions().empty());
  // A privacy refusal opens the same screen with no candidates, and no recipient is set.
  EXPECT_EQ(currentRecipient().userID, std::nullopt);
}

TEST_F(Resolver, OtherAnswersEndInTheirAlert) {
  struct Case {
    const char* name;
    peer::Fault fault;
    const char* alertStart;
  };
  const Case cases[] = {
      {"expired group", peer::Fault::status(410), "Sorry, this group has expired"},
      {"server error", peer::Fault::status(500), "Could not resolve contact"},
      {"dropped", peer::Fault::drop(), "Could not resolve contact"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every alert is answered with button 0 automatically, so each case's alert closes before the
    // next case starts.
    env().alerts().setAutoAnswer(0);
    // A standing fault applies to every ResolveContact request until clear() at the end of the
    // loop body.
    peer().faults().setStanding("ptt/ResolveContact", c.fault);
    // The alert history builds up across cases, so each wait compares against the count taken
    // before that case's request.
    std::size_t before = env().alerts().history().size();
    resolve(contactWith("Ann", {"email:ann@x.org"}),
            [&] { return env().alerts().history().size() > before; });
    EXPECT_EQ(env().alerts().history().back().message.rfind(c.alertStart, 0), 0u);
    EXPECT_FALSE(overlayOnTabs());
    peer().faults().clear();
  }
}

TEST_F(Resolver, TrustHeaderIsReadStrictly) {
  const Contact asked = contactWith("Ann", {});
  const std::string body = "<Contact userID=\"u1\" name=\"Ann\" isGroup=\"false\"/>";
  struct Case {
    std::optional<std::string> header;
    int level;
  };
  // The trust header is read strictly. "3" gives 3, while a missing header, an empty one, or one
  // with a leading non-digit ("x2") all give -1. A well-formed body still counts as Resolved in
  // every case.
  for (const Case& c : {Case{"3", 3}, Case{std::nullopt, -1}, Case{"x2", -1}, Case{"", -1}}) {
    http::HeaderMap headers;
    if (c.header) headers["x-quarnel-trustlevel"] = *c.header;
    auto outcome = interpretResolveReply(asked, 200, body, headers, false);
    ASSERT_EQ(outcome.kind, ResolveOutcome::Kind::Resolved);
    EXPECT_EQ(outcome.recipient->senderTrustLevel, c.level) << c.header.value_or("(none)");
  }
  // A 200 reply whose body is empty or not XML is Unresolved, not an error.
  EXPECT_EQ(interpretResolveReply(asked, 200, "not xml", {}, false).kind,
            ResolveOutcome::Kind::Unresolved);
  EXPECT_EQ(interpretResolveReply(asked, 200, "", {}, false).kind,
            ResolveOutcome::Kind::Unresolved);
}

class GroupResolver : public Resolver {
 protected:
  void SetUp() override {
    Resolver::SetUp();
    // In the tests below, 45.01,7.02 lies inside this group's area and 40.0,2.0 lies outside it.
    peer().state().directory.addGroup({"*g1", "Hikers", false, true, 45.0, 7.0, 10});
    // Alerts are left open so each test can read them and answer them by hand.
    env().alerts().setAutoAnswer(std::nullopt);
  }
  Contact group() {
    Contact g = contactWith("Hikers", {});
    g.userID = "*g1";
    g.isGroup = true;
    return g;
  }
};

TEST_F(GroupResolver, ConfirmedPositionInsideTheAreaJoinsTheGroup) {
  // location_fix must be set before resolving, because the confirm question and the second request
  // read it.
  Config::shared().set("location_fix", "45.01,7.02,50");
  resolve(group(), [&] { return !env().alerts().open().empty(); });
  EXPECT_NE(env().alerts().open()[0].message.find("confirm your location"), std::string::npos);
  EXPECT_TRUE(overlayOnTabs());  // stays while the question is asked
  env().alerts().answer(1);      // "Yes"
  ASSERT_TRUE(env().runUntil([&] { return recipientChangeCount > 0; }));
  EXPECT_EQ(currentRecipient().userID, "*g1");
  // Two requests are made: the first asks about the group, and the second carries the confirmed
  // location.
  EXPECT_EQ(resolveRequests(), 2u);
  EXPECT_TRUE(lastResolveCarriedLocation());
  EXPECT_FALSE(overlayOnTabs());
}

TEST_F(GroupResolver, PositionOutsideTheAreaIsOutOfRangeWithoutAskingAgain) {
  Config::shared().set("location_fix", "40.0,2.0");
  resolve(group(), [&] { return !env().alerts().open().empty(); });
  env().alerts().answer(1);
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
  EXPECT_EQ(env().alerts().open()[0].message.rfind("Sorry, your location is out of range", 0), 0u);
  // An out-of-range position ends with an alert and no third request.
  EXPECT_EQ(resolveRequests(), 2u);
  EXPECT_FALSE(overlayOnTabs());
}

TEST_F(GroupResolver, NoPositionOrNoAnswerEndsWithoutASecondRequest) {
  // An empty location_fix leaves no position to send. A "Yes" then ends in the "determine your
  // location" alert instead of a second request.
  Config::shared().set("location_fix", "");
  resolve(group(), [&] { return !env().alerts().open().empty(); });
  env().alerts().answer(1);
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().open().empty(); }));
  EXPECT_NE(env().alerts().open()[0].message.find("determine your location"), std::string::npos);
  // Closes that alert so the second attempt's question is the only open one.
  env().alerts().answer(0);

  // The second attempt answers "No", which gives "Cancelled." and adds no request.
  resolve(group(), [&] { return !env().alerts().open().empty(); });
  env().alerts().answer(0);  // "No"
  ASSERT_FALSE(env().alerts().open().empty());
  EXPECT_EQ(env().alerts().open()[0].message, "Cancelled.");
  EXPECT_EQ(resolveRequests(), 2u);  // one per attempt, none after the answers
  EXPECT_FALSE(overlayOnTabs());
}

}  // namespace
}  // namespace qn::test
