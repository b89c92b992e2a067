// The group editor against the peer: what it sends, what it stores, and that a refused
// upload never leaves a half-edited group in the store.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Classes/UserDefaultsKeys.h"
#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/QNFriendPickerController.h"
#include "GroupsFixture.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Label.h"

namespace qn::test {
namespace {

// Builds on GroupsFixture's list, nav and tabs. It adds helpers that walk from the groups list
// into the editor and back, and a switch that makes the peer refuse every group upload.
class GroupEditor : public GroupsFixture {
 protected:
  // Loads the list's view and refreshes it so stored groups become rows. It then taps section 0,
  // row `row`, settles the push, and takes the editor from the top of the navigation stack.
  GroupDetailsViewController& open(int row = 0) {
    list->view();
    list->refreshData();
    // The index is {section, row}, so the default opens the first group in the list's sort order.
    list->tableView().userSelectedRow({0, row});
    settleScreens();
    auto* editor = dynamic_cast<GroupDetailsViewController*>(nav->topViewController());
    EXPECT_NE(editor, nullptr);
    return *editor;
  }
  // The list's insertNewObject pushes an editor on a draft group that the store does not hold yet.
  GroupDetailsViewController& openNew() {
    list->view();
    list->insertNewObject();
    settleScreens();
    return *dynamic_cast<GroupDetailsViewController*>(nav->topViewController());
  }
  // Pops the editor with animation. settleScreens then runs the pop and the editor's leave
  // handling, which is where the tests below expect its save and upload to start.
  void leave() {
    nav->popViewController(true);
    settleScreens();
  }
  // Only the ID and name are set; every other Contact field keeps its default, so a test that
  // needs a group contact sets isGroup itself.
  static Contact person(const std::string& userID, const std::string& name) {
    Contact c;
    c.userID = userID;
    c.name = name;
    return c;
  }
  // The editor presents its picker as a navigation controller whose top screen is the friend list.
  // Returns null when no picker is open, so callers can ASSERT_NE before touching it.
  QNFriendPickerController* friendList(GroupDetailsViewController& editor) {
    auto* picker = dynamic_cast<ui::NavigationController*>(editor.friendPicker());
    return picker ? dynamic_cast<QNFriendPickerController*>(picker->topViewController()) : nullptr;
  }
  // A standing fault: every later "ptt/UpdateGroup" request gets 403 until peer().faults().clear()
  // is called.
  void refuseUploads() { peer().faults().setStanding("ptt/UpdateGroup", peer::Fault::status(403)); }
  // Counts requests that reached the peer, finished or not, whereas waitForUploads counts only
  // finished ones.
  std::size_t uploadsSeen() { return peer().requests().forPath("ptt/UpdateGroup").size(); }
  // The alert text each test expects after the peer refuses an upload.
  static constexpr const char* kUpdateFail =
      "Could not update group information on server. Please try again.";
};

// Both an empty name and a whitespace-only name count as no name.
TEST_F(GroupEditor, ANewGroupLeftWithoutANameIsDropped) {
  for (const char* name : {"", " \t "}) {
    // The trace quotes the name, so a failure in the whitespace case is still readable.
    SCOPED_TRACE(fmt::format("name \"{}\"", name));
    auto& editor = openNew();
    // The ID is taken before leave(), because the editor reference is not used once it has been
    // popped.
    const std::string id = editor.draft().groupID;
    editor.groupNameField().userChangedText(name);
    leave();
    EXPECT_EQ(saved(id), std::nullopt);
  }
  EXPECT_EQ(uploadsSeen(), 0u);
}

// A new group's name is typed first; an existing group's editor leaves the keyboard alone.
TEST_F(GroupEditor, ANewGroupsNameFieldTakesTheKeyboard) {
  EXPECT_TRUE(openNew().groupNameField().isEditing());
  leave();
  // This group is stored as already on the server, so its editor opens with a name and a member.
  storeGroup("*g", "Band", 1, {{"u2", "Bo"}});
  EXPECT_FALSE(open().groupNameField().isEditing());
}

TEST_F(GroupEditor, ANamedNewGroupIsStoredOnceTheServerHasIt) {
  auto& editor = openNew();
  const std::string id = editor.draft().groupID;
  editor.groupNameField().userChangedText("Band");
  // Segment 1 sets the group's options to 1, which the expected body below carries as "options=1".
  editor.groupTypeControl().userSelected(1);
  leave();
  // The draft reaches the store only after its upload has finished and been handled, so `saved` is
  // read only after this wait.
  waitForUploads(1);
  // A new group with no members is stored with an empty member set.
  EXPECT_EQ(saved(id), (SavedGroup{"Band", 1, {}}));
  ASSERT_EQ(uploadBodies().size(), 1u);
  // Fields go in the order name, gid, options. The ID is URL-encoded because it starts with '*',
  // which becomes "%2A" as in the next test's body.
  EXPECT_EQ(uploadBodies()[0],
            fmt::format("name=Band&gid={}&options=1", NetworkClient::urlEncode(id)));
}

TEST_F(GroupEditor, AddingAMemberSendsTheWholeGroupAndStoresIt) {
  // The name holds a space and an '&', which the body below must encode as "%20" and "%26".
  storeGroup("*g", "Walk & Talk", 1, {{"u2", "Bo"}});
  storeFriend("u3", "Cy");
  auto& editor = open();
  // On the editor, insertNewObject opens the friend picker rather than a new group.
  editor.insertNewObject();
  settleScreens();
  auto* friends = friendList(editor);
  ASSERT_NE(friends, nullptr);
  EXPECT_EQ(friends->navigationItem().prompt, "Add a new member to this group.");
  // Cy is the only stored friend, so he is row 0.
  friends->tableView().userSelectedRow({0, 0});
  waitForUploads(1);
  // Choosing a member closes the picker by itself.
  EXPECT_EQ(editor.friendPicker(), nullptr);
  // The body carries every member, old u2 and new u3, as repeated uid fields, not just the one
  // that was added.
  EXPECT_EQ(uploadBodies(),
            (std::vector<std::string>{"name=Walk%20%26%20Talk&gid=%2Ag&options=1&uid=u2&uid=u3"}));
  EXPECT_EQ(saved("*g"), (SavedGroup{"Walk & Talk", 1, {"u2", "u3"}}));
  // The editor's table now lists both members.
  EXPECT_EQ(editor.tableView().numberOfRows(0), 2);
}

// Members are not offered again; once every friend is in, the list says so.
TEST_F(GroupEditor, ThePickerOffersOnlyFriendsNotYetMembers) {
  UserDefaults::standard().setString(kFetchContactsTimestampKey, "0");  // the list is in
  storeGroup("*g", "Band", 1, {{"u2", "Bo"}});
  // Bo is both a friend and a member, so the picker must filter him out.
  storeFriend("u2", "Bo");
  storeFriend("u3", "Cy");
  auto& editor = open();
  // Collects the text of every cell in every section of the picker's table, so a friend shown in
  // any section counts as offered.
  auto offered = [&] {
    std::vector<std::string> names;
    auto& table = friendList(editor)->tableView();
    for (int s = 0; s < table.numberOfSections(); ++s)
      for (int r = 0; r < table.numberOfRows(s); ++r) names.push_back(table.cell({s, r}).text);
    return names;
  };
  editor.insertNewObject();
  settleScreens();
  ASSERT_NE(friendList(editor), nullptr);
  EXPECT_EQ(offered(), std::vector<std::string>{"Cy"});
  // Adding Cy uploads and closes the picker. Waiting for the upload lets the editor's member list
  // include Cy before the picker opens again.
  friendList(editor)->tableView().userSelectedRow({0, 0});
  waitForUploads(1);

  editor.insertNewObject();
  settleScreens();
  ASSERT_NE(friendList(editor), nullptr);
  EXPECT_TRUE(offered().empty()) << "Cy was just added";
  // With no one to offer, the picker's table gets a footer holding a label found by the "helpText"
  // tag.
  const auto& footer = friendList(editor)->tableView().tableFooterView();
  auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("helpText")) : nullptr;
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), "You have no other friends on Ombrel to add.");
}

TEST_F(GroupEditor, WithoutMembersItSaysHowToAddThem) {
  storeFriend("u3", "Cy");
  auto& editor = openNew();
  // Returns "" both when there is no footer and when the footer has no such label.
  auto helpText = [&]() -> std::string {
    const auto& footer = editor.tableView().tableFooterView();
    auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("helpText")) : nullptr;
    return text ? text->text() : "";
  };
  EXPECT_TRUE(helpText().starts_with("To select group members, tap the '+' on the top toolbar."))
      << helpText();
  // A name comes first, because the add button refuses to open the picker for an unnamed group.
  editor.groupNameField().userChangedText("Band");
  editor.insertNewObject();
  settleScreens();
  ASSERT_NE(friendList(editor), nullptr);
  friendList(editor)->tableView().userSelectedRow({0, 0});
  waitForUploads(1);
  // Once a member is listed, the footer is removed entirely, not just emptied.
  EXPECT_EQ(editor.tableView().tableFooterView(), nullptr) << "a member is listed";
  // Removing the only member is an upload too, hence the wait for a second one.
  editor.tableView().userDeletedRow({0, 0});
  waitForUploads(2);
  EXPECT_FALSE(helpText().empty()) << "the last member went";
}

TEST_F(GroupEditor, RefusedMembersKeepThePickerOpenAndSendNothing) {
  std::vector<std::pair<std::string, std::string>> members{{"u2", "Bo"}};
  storeGroup("*g", "Walkers", 0, members);
  auto& editor = open();
  editor.insertNewObject();
  settleScreens();
  // The picker must be open, because each refusal below is handed to the delegate method together
  // with it.
  ASSERT_NE(editor.friendPicker(), nullptr);
  // Each row pairs a contact to hand the editor with the alert its refusal must raise.
  struct Row {
    Contact contact;
    const char* alert;
  };
  Contact taggedGroup = person("$pub", "Choir");
  taggedGroup.isGroup = true;
  const Row rows[] = {
      {person("u2", "Bo"), "That user is already a member of this group."},
      {person("100001", "Me"), "You do not need to add yourself to the group."},
      // A friend row's contact has lost its group mark: the ID still shows it.
      {person("*other", "Hikers"), "You cannot add a group to a group."},
      {taggedGroup, "You cannot add a group to a group."},
  };
  // Each contact goes straight to the delegate method, as a tap in the picker would send it. Every
  // refusal must raise its alert and leave the picker open.
  for (const Row& r : rows) {
    // userID is optional, so the trace uses "" when it is missing.
    SCOPED_TRACE(r.contact.userID.value_or(""));
    editor.contactPickerController(*editor.friendPicker(), r.contact);
    EXPECT_EQ(alertTexts().back(), r.alert);
    EXPECT_NE(editor.friendPicker(), nullptr);
  }
  // After all four refusals, nothing was sent and the stored group is unchanged.
  EXPECT_EQ(uploadsSeen(), 0u);
  EXPECT_EQ(saved("*g"), (SavedGroup{"Walkers", 0, {"u2"}}));
}

TEST_F(GroupEditor, TheAddButtonChecksTheLimitAndTheName) {
  std::vector<std::pair<std::string, std::string>> members;
  // Builds 99 members, m0 to m98, so adding one more reaches exactly 100.
  for (int i = 0; i < 99; ++i) members.emplace_back(fmt::format("m{}", i), fmt::format("M{}", i));
  storeGroup("*big", "Big", 0, members);
  auto& editor = open();
  editor.insertNewObject();
  settleScreens();
  // At 99 members the picker still opens, so the limit check allows the 100th member.
  ASSERT_NE(editor.friendPicker(), nullptr) << "the 100th member may be added";
  editor.contactPickerController(*editor.friendPicker(), person("u100", "Hundred"));
  waitForUploads(1);
  EXPECT_EQ(saved("*big")->members.size(), 100u);
  // At 100 members the add button raises the alert and presents nothing. The check follows at
  // once, without settling screens.
  editor.insertNewObject();
  EXPECT_EQ(editor.friendPicker(), nullptr);
  EXPECT_EQ(alertTexts().back(),
            "You have reached the maximum number of members for a single group.");
  leave();

  // A fresh draft has an empty name, so the name check is what refuses it.
  auto& fresh = openNew();
  fresh.insertNewObject();
  EXPECT_EQ(fresh.friendPicker(), nullptr);
  EXPECT_EQ(alertTexts().back(), "You must first enter a name for this group.");
}

TEST_F(GroupEditor, ARefusedRemovalRestoresTheMemberAndTheStore) {
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}, {"u3", "Cy"}});
  auto& editor = open();
  // The refusal is in place before the delete, so the removal's upload gets 403.
  refuseUploads();
  editor.tableView().userDeletedRow({0, 0});
  // First waits for the alert, then for the upload to finish and the overlay to clear before the
  // rows are counted.
  ASSERT_TRUE(env().runUntil([&] { return !env().alerts().history().empty(); }));
  waitForUploads(1);
  EXPECT_EQ(alertTexts().back(), kUpdateFail);
  // The deleted row is back in the table.
  EXPECT_EQ(editor.tableView().numberOfRows(0), 2);
  // The store still holds both members: a refused removal is not saved locally.
  EXPECT_EQ(saved("*g"), (SavedGroup{"Walkers", 0, {"u2", "u3"}}));
}

TEST_F(GroupEditor, ARefusedRenameOnLeavingLeavesTheStoredGroup) {
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}});
  auto& editor = open();
  editor.groupNameField().userChangedText("Runners");
  // Both name and type are changed, and the refused upload on leaving restores neither in the
  // store.
  editor.groupTypeControl().userSelected(1);
  refuseUploads();
  leave();
  waitForUploads(1);
  EXPECT_EQ(alertTexts().back(), kUpdateFail);
  EXPECT_EQ(saved("*g"), (SavedGroup{"Walkers", 0, {"u2"}}));
}

TEST_F(GroupEditor, TalkToThisGroupUploadsAndSwitchesTheRecipientOnlyOnSuccess) {
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}});
  auto& editor = open();
  // The editor's toolbar has two items; the second is the talk action.
  const auto& items = editor.toolbarItems();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].title, "Talk To This Group");
  refuseUploads();
  // The action first sends the group. With uploads refused, the recipient must not change.
  items[1].action();
  waitForUploads(1);
  EXPECT_NE(currentRecipient().userID, "*g");
  // Removing the standing fault lets the next upload succeed.
  peer().faults().clear();
  // Calls the same action directly this time.
  editor.selectThisGroupAsRecipient();
  waitForUploads(2);
  EXPECT_EQ(currentRecipient().userID, "*g");
  EXPECT_EQ(currentRecipient().name, "Walkers");
  // Two uploads were made but only one body is listed: the peer's directory records only the
  // accepted update.
  EXPECT_EQ(uploadBodies(), (std::vector<std::string>{"name=Walkers&gid=%2Ag&options=0&uid=u2"}));
}

// The conversations tab shows its talk screen, whatever was opened there before.
TEST_F(GroupEditor, TalkToThisGroupShowsTheTalkScreen) {
  // A conversations tab whose stack holds a root screen plus one pushed screen.
  auto talk = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  talk->pushViewController(std::make_shared<ui::ViewController>(), false);  // an old message list
  // Tab 0 is the talk tab and tab 1 the groups navigation. Tab 1 is selected so the editor is the
  // screen shown.
  tabs->setViewControllers({talk, nav});
  tabs->setSelectedIndex(1);
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}});
  open().selectThisGroupAsRecipient();
  waitForUploads(1);
  EXPECT_EQ(currentRecipient().userID, "*g");
  // The talk action moves the tab bar to tab 0.
  EXPECT_EQ(tabs->selectedIndex(), 0);
  // The talk stack is popped back to its root.
  EXPECT_EQ(talk->viewControllers().size(), 1u);
}

// A rename sent with "Talk To This Group" and refused stays pending: leaving sends it again.
TEST_F(GroupEditor, ARefusedTalkToThisGroupKeepsAPendingRename) {
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}});
  auto& editor = open();
  editor.groupNameField().userChangedText("Runners");
  refuseUploads();
  // The rename rides on the talk action's upload, which is refused.
  editor.selectThisGroupAsRecipient();
  waitForUploads(1);
  // The editor still counts its changes as unsent after the refusal, which is why leaving sends
  // them again.
  EXPECT_TRUE(editor.isDirty());
  peer().faults().clear();
  leave();
  waitForUploads(2);
  // The second upload succeeded, so the rename is now stored.
  EXPECT_EQ(saved("*g"), (SavedGroup{"Runners", 0, {"u2"}}));
}

// Options 3 has bits 0 and 1 set. Only bit 0 picks the segment, so the editor shows index 1.
TEST_F(GroupEditor, TheTypeSegmentFollowsTheLowestOptionBit) {
  storeGroup("*g", "Odd", 3, {{"u2", "Bo"}});
  auto& editor = open();
  EXPECT_EQ(editor.groupTypeControl().selectedIndex(), 1);
  // The ringtone view shows for segment 1 and hides for segment 0.
  EXPECT_FALSE(editor.ringtoneView().isHidden());
  EXPECT_EQ(editor.groupTypeLabel().text(), "Members reply to you and everyone else in the group.");
  // Switching to segment 0 hides the ringtone view and marks the editor dirty; nothing is sent
  // until it is left.
  editor.groupTypeControl().userSelected(0);
  EXPECT_TRUE(editor.ringtoneView().isHidden());
  EXPECT_TRUE(editor.isDirty());
}

// The friend list covers the whole window: each way out of it must take it off the screen,
// not only out of the editor's hands.
TEST_F(GroupEditor, TheFriendListLeavesTheScreenHoweverItIsClosed) {
  storeGroup("*g", "Walkers", 0, {{"u2", "Bo"}});
  storeFriend("u3", "Cy");
  auto& editor = open();
  // Each way out pairs a trace name with an action that closes the open picker.
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"its Cancel button",
       [&] {
         // An ASSERT inside a lambda returns only from the lambda, so the loop still runs its
         // checks after it.
         auto* picker = dynamic_cast<ui::NavigationController*>(editor.friendPicker());
         ASSERT_NE(picker, nullptr);
         // The picker's left bar button is its Cancel.
         picker->navigationBar().userTappedLeft();
       }},
      {"its delegate's cancel",
       [&] { editor.contactPickerControllerDidCancel(*editor.friendPicker()); }},
      {"a chosen friend",
       [&] {
         // Cy is the only friend who is not a member. The two cancels come first in the array, so
         // only this third way adds anyone.
         friendList(editor)->tableView().userSelectedRow({0, 0});
       }},
  };
  for (const auto& [name, close] : ways) {
    SCOPED_TRACE(name);
    editor.insertNewObject();
    settleScreens();
    ASSERT_NE(editor.friendPicker(), nullptr);
    // The picker is presented by the tab bar controller over the whole window, not by the editor.
    EXPECT_EQ(tabs->presentedViewController(), editor.friendPicker());
    close();
    settleScreens();
    EXPECT_EQ(editor.friendPicker(), nullptr);
    EXPECT_EQ(tabs->presentedViewController(), nullptr) << "the list still covers the window";
    // Closing the picker must leave the editor on screen.
    EXPECT_TRUE(editor.isVisible());
  }
  // Only the chosen friend causes an upload, so exactly one is awaited.
  waitForUploads(1);
  EXPECT_EQ(saved("*g"), (SavedGroup{"Walkers", 0, {"u2", "u3"}}));
}

}  // namespace
}  // namespace qn::test
