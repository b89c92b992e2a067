// Friend, untrusted and blocked: what the sheet offers (and refuses), the change sent to the
// peer, and the friend row and conversations that follow it; a refused change leaves the
// store as it was. The window's busy overlay is gone after every outcome.
#include <gtest/gtest.h>

#include "Classes/Conversation.h"
#include "Classes/QNFriend.h"
#include "Classes/QNGroup.h"
#include "Controllers/UpdateFriendStatusController.h"
#include "PeopleFixture.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

constexpr double kReferenceDate = 978'307'200;  // 1 January 2001

class FriendStatus : public PeopleFixture {
 protected:
  void SetUp() override {
    PeopleFixture::SetUp();
    UserDefaults::standard().setBool("quarnel_notice_terms2", true);
    context = MainAppDelegate::shared().managedObjectContext();
    ASSERT_NE(context, nullptr);
  }
  // Shows the sheet for `userID`, answers it with `button` and waits for the outcome.
  void change(const std::string& userID, int current, bool isGroup, int button) {
    auto controller = UpdateFriendStatusController::make();
    ASSERT_TRUE(controller->changeFriendStatusOfUserID(userID, "Ann", current, isGroup));
    controller.reset();  // the open sheet holds it
    ASSERT_TRUE(env().alerts().answer(button));
    ASSERT_TRUE(env().runUntil([&] { return !QNUIUtils::overlayFor(*window); }));
  }
  Conversation* conversationWith(const std::string& userID) {
    Contact c = contactWith("Ann", {"email:ann@x.org"});
    c.userID = userID;
    return MainAppDelegate::fetchConversationForContact(c, std::nullopt, *context, false, true);
  }
  store::ObjectContext* context = nullptr;
};

TEST_F(FriendStatus, SheetOffersTheLevelsOrRefuses) {
  auto* own = context->insert<QNGroup>();
  own->setGroupID("g-own");
  struct Case {
    const char* name;
    std::string id;
    int level;
    bool isGroup;
    bool shown;
    std::string text;    // the sheet's title, or the refusal's message
    std::string second;  // the sheet's second button
  };
  const Case cases[] = {
      {"own account", "100001", 4, false, false, "You can't friend or block yourself!", ""},
      {"own group", "g-own", 4, true, false, "You can't join or leave your own group!", ""},
      {"friend", "u42", 4, false, true, "Ann is a friend.", "Remove From Friends"},
      {"blocked user", "u42", 0, false, true, "Ann is blocked.", "Unblock This User"},
      {"blocked public group", "g-9", 0, true, true, "Ann is a group.", "Unblock This Group"},
      {"unknown level", "u42", 7, false, true, "Ann is ?.", "Remove From Friends"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = env().alerts().history().size();
    EXPECT_EQ(UpdateFriendStatusController::make()->changeFriendStatusOfUserID(c.id, "Ann", c.level,
                                                                               c.isGroup),
              c.shown);
    ASSERT_EQ(env().alerts().history().size(), before + 1);
    const Alert& shown = env().alerts().history().back();
    if (c.shown) {
      EXPECT_EQ(shown.title, c.text);
      ASSERT_EQ(shown.buttons.size(), 4u);
      EXPECT_EQ(shown.buttons[0], "Add To Friends");
      EXPECT_EQ(shown.buttons[1], c.second);
      EXPECT_EQ(shown.buttons[2], c.isGroup ? "Block This Group" : "Block This User");
      EXPECT_EQ(shown.cancelButtonIndex, 3);
    } else {
      EXPECT_EQ(shown.message, c.text);
    }
    env().alerts().answer(c.shown ? 3 : 0);
  }
  EXPECT_EQ(peer().requests().forPath("ptt/ChangeFriendStatus").size(), 0u) << "nothing sent";
  EXPECT_FALSE(QNUIUtils::overlayFor(*window)) << "Cancel leaves no overlay";
}

// A name is shown as it stands, whatever format markers it holds: the title is filled once.
TEST_F(FriendStatus, TheSheetShowsANameWithFormatMarkersAsItStands) {
  for (const std::string name : {"50%@ off", "100%d", "a%%b", "%@%@"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(
        UpdateFriendStatusController::make()->changeFriendStatusOfUserID("u42", name, 4, false));
    EXPECT_EQ(env().alerts().history().back().title, name + " is a friend.");
    env().alerts().answer(3);
  }
}

TEST_F(FriendStatus, BlockingRoundTripsAndEveryConversationFollows) {
  // A row the friends list stored under the user's external ID, with its addresses.
  auto* row = context->insert<QNFriend>();
  row->setExternalID("u42");
  row->setTrustLevel(4);
  Contact stored = contactWith("Ann Lee", {"email:ann@x.org", "tel:+15550001"});
  stored.localRecordID = 12;
  row->setContact(stored);
  Conversation* first = conversationWith("u42");
  first->setTrustLevel(4);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  peer().state().contacts().befriend("100001", "u42", 4);

  change("u42", 4, false, 2);
  EXPECT_EQ(peer().state().contacts().trustLevel("100001", "u42"), 0);
  EXPECT_EQ(row->userID(), "u42");
  EXPECT_EQ(row->trustLevel(), 0);
  EXPECT_EQ(row->name(), "Ann");
  EXPECT_EQ(row->vanityPlateUpdated(), Date{kReferenceDate});
  ASSERT_TRUE(row->contact());
  EXPECT_EQ(row->contact()->addresses, stored.addresses)
      << "the stored contact keeps its addresses";
  EXPECT_EQ(row->contact()->localRecordID, 12);
  EXPECT_EQ(first->trustLevel(), 0);

  change("u42", 0, false, 1);  // "Unblock This User" -> untrusted
  EXPECT_EQ(peer().state().contacts().trustLevel("100001", "u42"), 1);
  EXPECT_EQ(first->trustLevel(), 1);
  EXPECT_EQ(MainAppDelegate::fetchFriendByUserID("u42", std::nullopt, *context), row)
      << "no second row";
}

TEST_F(FriendStatus, AMissingRowIsMadeAndTheIDCannotAddAField) {
  const std::string id = "u5&trustLevel=4";
  change(id, 1, false, 0);
  // Encoded, the whole text is the friend's ID: the peer refuses a fourth field.
  EXPECT_EQ(peer().state().contacts().trustLevel("100001", id), 4);
  QNFriend* made = MainAppDelegate::fetchFriendByUserID(id, std::nullopt, *context);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->trustLevel(), 4);
  EXPECT_EQ(made->vanityPlateUpdated(), Date{kReferenceDate});
}

TEST_F(FriendStatus, ARefusedChangeAlertsAndChangesNothing) {
  Conversation* c = conversationWith("u42");
  c->setTrustLevel(4);
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  peer().faults().setStanding("ptt/ChangeFriendStatus", peer::Fault::status(500));
  change("u42", 4, false, 2);
  EXPECT_EQ(env().alerts().history().back().message, "Could not change friend status.");
  EXPECT_EQ(c->trustLevel(), 4);
  EXPECT_EQ(MainAppDelegate::fetchFriendByUserID("u42", std::nullopt, *context), nullptr);
}

TEST_F(FriendStatus, OfflineAlertsAndRemovesTheOverlay) {
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  change("u42", 4, false, 0);
  EXPECT_EQ(peer().requests().forPath("ptt/ChangeFriendStatus").size(), 0u);
}

}  // namespace
}  // namespace qn::test
