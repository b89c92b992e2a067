// The conversation list and the recipient: selection follows the recipient both ways, is
// kept across launches, and deleting the selected conversation leaves nothing selected.
#include <gtest/gtest.h>

#include "Classes/NotificationNames.h"
#include "MainScreenFixture.h"
#include "platform/store/ObjectURI.h"

namespace qn::test {
namespace {

class MainScreenListTest : public MainScreenFixture {
 protected:
  std::optional<std::string> storedSelection() {
    return UserDefaults::standard().stringForKey("quarnel_selected_conversation");
  }
};

TEST_F(MainScreenListTest, DeletingTheSelectedConversationEmptiesTheRecipient) {
  const std::string b1 = deliver("bob", "Bob"), b2 = deliver("bob", "Bob");
  deliver("carol", "Carol");
  env().loop().runPending();
  ASSERT_EQ(table().cell({0, 1}).text, "Bob");
  table().userSelectedRow({0, 1});
  ASSERT_TRUE(screen().selectedConversation());
  std::vector<std::string> changes;
  ObserverSet watch;
  watch.add(std::string(kQuarnelConversationChanged), [&](const Notification& n) {
    changes.push_back(n.object.has_value() ? "some" : "none");
  });
  asked_.clear();
  table().userDeletedRow({0, 1});
  env().loop().runPending();
  EXPECT_EQ(asked_.front(), "cancel");
  EXPECT_FALSE(screen().selectedConversation());
  EXPECT_FALSE(storedSelection());
  EXPECT_EQ(changes, std::vector<std::string>{"none"});
  EXPECT_EQ(screen().views().recipientName->text(), "Please choose a contact.");
  EXPECT_EQ(screen().views().recipientName->textColor(), ui::Color::white(0.45));
  EXPECT_FALSE(screen().toolbarItem(MainScreenViews::kReplay).enabled);
  ASSERT_EQ(table().numberOfRows(0), 1);
  EXPECT_DOUBLE_EQ(table().cell({0, 0}).alpha, 0.5);
  // The messages and their audio go with it, here and on the server.
  EXPECT_EQ(message(b1), nullptr);
  EXPECT_EQ(message(b2), nullptr);
  EXPECT_TRUE(peerMarked(b1, &peer::StoredMessage::deleted));
  EXPECT_TRUE(peerMarked(b2, &peer::StoredMessage::deleted));
  EXPECT_EQ(table().inconsistencyCount(), 0);
}

TEST_F(MainScreenListTest, ANewRecipientSelectsItsConversationOrNone) {
  deliver("bob", "Bob");
  deliver("carol", "Carol");
  env().loop().runPending();
  table().userSelectedRow({0, 0});  // carol
  ASSERT_TRUE(storedSelection());
  // A recipient without a conversation: nothing selected, every row at half alpha.
  Contact erin;
  erin.userID = "erin";
  erin.name = "Erin";
  MainAppDelegate::setCurrentRecipient(&erin, true);
  EXPECT_FALSE(screen().selectedConversation());
  EXPECT_FALSE(storedSelection());
  EXPECT_DOUBLE_EQ(table().cell({0, 0}).alpha, 0.5);
  EXPECT_EQ(screen().views().recipientName->text(), " Erin");
  EXPECT_FALSE(screen().views().extraRecipientGlow->isHidden()) << "picked: the glow fades";
  // One with a conversation: selected, remembered, and scrolled to on the next turn.
  const int scrolls = table().scrollCount();
  chooseBob();
  ASSERT_TRUE(screen().selectedConversation());
  EXPECT_EQ(storedSelection(), store::uriRepresentation(*screen().selectedConversation()));
  // Only the selected row has the button that opens its message list.
  EXPECT_EQ(table().cell({0, 1}).accessory, ui::CellAccessory::DetailDisclosureButton);
  EXPECT_EQ(table().cell({0, 1}).accessibilityTraits, ui::kTraitSelected);
  EXPECT_EQ(table().cell({0, 0}).accessory, ui::CellAccessory::None);
  env().loop().runPending();
  EXPECT_EQ(table().scrollCount(), scrolls + 1);
  EXPECT_EQ(table().scrolledToRow(), (ui::IndexPath{0, 1}));
}

TEST_F(MainScreenListTest, TheSelectionOutlivesTheScreen) {
  deliver("bob", "Bob");
  env().loop().runPending();
  table().userSelectedRow({0, 0});
  const auto selected = screen().selectedConversation();
  ASSERT_TRUE(selected);
  auto again = std::make_shared<FirstViewController>([this] { return &controller(); });
  again->view();
  EXPECT_EQ(again->selectedConversation(), selected);
  ASSERT_NE(again->currentConversation(), nullptr);
  EXPECT_EQ(again->currentConversation()->name(), "Bob");
}

TEST_F(MainScreenListTest, FriendActionOnYourselfExplainsAndWithoutRecipientDoesNothing) {
  const auto before = env().alerts().history().size();
  screen().conversationAction();
  EXPECT_EQ(env().alerts().history().size(), before);
  Contact self;
  self.userID = "alice";
  self.name = "Alice";
  MainAppDelegate::setCurrentRecipient(&self, false);
  screen().conversationAction();
  ASSERT_EQ(env().alerts().history().size(), before + 1);
  EXPECT_EQ(env().alerts().history().back().message, "You can't friend or block yourself!");
}

TEST(ObjectURITest, RoundTripsAndRefusesWhatIsNotAnID) {
  auto model = std::make_shared<store::Model>("M", 1);
  model->add("Conversation", nullptr);
  const store::ObjectID id{model->entity("Conversation")->name(), 42};
  EXPECT_EQ(store::uriRepresentation(id), "x-quarnel://Conversation/42");
  EXPECT_EQ(store::managedObjectIDForURIRepresentation(*model, "x-quarnel://Conversation/42"), id);
  for (const char* bad :
       {"", "x-quarnel://Conversation/", "x-quarnel://Conversation/-3",
        "x-quarnel://Conversation/0", "x-quarnel://Conversation/4x", "x-quarnel://Other/4",
        "x-coredata://Conversation/4", "x-quarnel://Conversation/99999999999999999999",
        "x-quarnel://Conversation/+4"})
    EXPECT_FALSE(store::managedObjectIDForURIRepresentation(*model, bad)) << bad;
}

}  // namespace
}  // namespace qn::test
