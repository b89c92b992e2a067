// A group made in the group editor reaches the service, and a message recorded to it reaches
// every member.
#include <gtest/gtest.h>

#include "Classes/Conversation.h"
#include "Classes/QNGroup.h"
#include "Classes/QNMessage.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/GroupDraft.h"
#include "SendFixture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace qn::test {
namespace {

// Peer access, recording, waiting for the result and the submitted_ message all come from
// SendFixture.
class GroupSendEndToEndTest : public SendFixture {};

// Only userID and name are set; every other Contact field keeps its default.
Contact member(const std::string& userID, const std::string& name) {
  Contact c;
  c.userID = userID;
  c.name = name;
  return c;
}

TEST_F(GroupSendEndToEndTest, AMessageToANewGroupReachesBothMembers) {
  // Carol gets a password at the peer before she is picked as the second member.
  peer().state().setPassword("carol", "pw3");
  // The editor sits in a visible window so idle() can look for an overlay on that window.
  auto window = ui::Window::make();
  auto root = std::make_shared<ui::ViewController>();
  auto nav = std::make_shared<ui::NavigationController>(root);
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  auto editor = std::make_shared<GroupDetailsViewController>(GroupDraft::newGroup(), true);
  nav->pushViewController(editor, false);
  const std::string gid = editor->draft().groupID;
  auto idle = [&] { return QNUIUtils::overlayFor(*window) == nullptr; };
  // Runs the loop until at least n UpdateGroup requests have finished and no overlay remains;
  // false if runUntil gives up. For example, picking bob, then carol, then selecting the group
  // wait for 1, 2 and 3 finished uploads.
  auto uploads = [&](std::size_t n) {
    return env().runUntil([&] {
      std::size_t done = 0;
      for (const auto& r : peer().requests().forPath("ptt/UpdateGroup")) done += r.finished;
      return done >= n && idle();
    });
  };

  // The name is set before any member; both received messages are later checked for "Band".
  editor->groupNameField().userChangedText("Band");
  editor->contactPickerController(*root, member("bob", "Bob"));
  ASSERT_TRUE(uploads(1));
  editor->contactPickerController(*root, member("carol", "Carol"));
  ASSERT_TRUE(uploads(2));
  // Selecting the group must also store gid as the current recipient, which the next line checks.
  editor->selectThisGroupAsRecipient();
  ASSERT_TRUE(uploads(3));
  ASSERT_EQ(UserDefaults::standard().stringForKey("quarnel_recipient_userid"), gid);

  auto* group =
      MainAppDelegate::fetchGroupByID(gid, *MainAppDelegate::shared().managedObjectContext());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->members().size(), 2u);

  // Goes to the group just chosen as recipient; submitted_ is read only after waitForResult
  // succeeds.
  recordMessage(6);
  ASSERT_TRUE(waitForResult());
  ASSERT_NE(submitted_, nullptr);
  for (const char* user : {"bob", "carol"}) {
    SCOPED_TRACE(user);
    // From position 0, each member holds exactly one message.
    auto got = peer().state().messages().messagesAfter(user, 0);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender, "alice");
    EXPECT_EQ(got[0].options.groupID, gid);
    EXPECT_EQ(got[0].options.groupName, "Band");
    EXPECT_FALSE(got[0].audio.empty());
  }
  // The sender gets no copy back from the peer.
  EXPECT_TRUE(peer().state().messages().messagesAfter("alice", 0).empty());
  // The sender's own copy is filed as the group's: its row shows the group, not a friend.
  ASSERT_NE(submitted_->conversation(), nullptr);
  EXPECT_TRUE(submitted_->conversation()->isGroup());
}

}  // namespace
}  // namespace qn::test
