// The conversation list and the recipient: selection follows the recipient both ways, is
// kept across launches, and deleting the selected conversation leaves nothing selected.
#include <gtest/gtest.h>

#include "Classes/NotificationNames.h"
#include "Controllers/FriendsViewController.h"
#include "Controllers/UpdateFriendStatusController.h"
#include "MainScreenFixture.h"
#include "Operations/GetMessagesOperation.h"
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

// A recipient never rated, with no conversation and no friend row, is untrusted (as at the
// service), not blocked: the sheet offers to remove, not to unblock.
TEST_F(MainScreenListTest, FriendActionOnANeverRatedRecipientCallsThemUntrusted) {
  UpdateFriendStatusController::install();
  Contact dee;
  dee.userID = "u9";
  dee.name = "Dee";
  MainAppDelegate::setCurrentRecipient(&dee, false);
  const auto before = env().alerts().history().size();
  screen().conversationAction();
  ASSERT_EQ(env().alerts().history().size(), before + 1);
  const auto& sheet = env().alerts().history().back();
  EXPECT_TRUE(sheet.title.starts_with("Dee is untrusted.")) << sheet.title;
  EXPECT_EQ(sheet.buttons.at(1), "Remove From Friends");
  env().alerts().answer(3);  // Cancel
  FirstViewController::setFriendStatusPresenter({});
}

// A conversation holding no standing for its partner (one from an older store) is untrusted on
// its row as on its sheet, never shown blocked.
TEST_F(MainScreenListTest, AConversationWithoutAStandingShowsItsPartnerUntrusted) {
  UpdateFriendStatusController::install();
  deliver("bob", "Bob");
  auto& context = *MainAppDelegate::shared().managedObjectContext();
  auto conversations = MainAppDelegate::fetchConversationsForUserID("bob", context);
  ASSERT_EQ(conversations.size(), 1u);
  conversations.front()->setTrustLevel(std::nullopt);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context));
  env().loop().runPending();
  EXPECT_EQ(table().cell({0, 0}).imageName, "trust1.png");
  const auto before = env().alerts().history().size();
  table().userTappedImage({0, 0});
  ASSERT_EQ(env().alerts().history().size(), before + 1);
  EXPECT_TRUE(env().alerts().history().back().title.starts_with("Bob is untrusted."))
      << env().alerts().history().back().title;
  env().alerts().answer(3);  // Cancel
  FirstViewController::setFriendStatusPresenter({});
}

// The row's round icon offers the friend or block choice for its partner, and the user's one
// standing towards the partner shows everywhere: the row's mark, the sheet's title, the
// Friends tab, and every message that arrives afterwards, one sent before the change too.
class OneStandingTest : public MainScreenListTest {
 protected:
  void SetUp() override {
    MainScreenListTest::SetUp();
    UpdateFriendStatusController::install();
    MainAppDelegate::shared().observeIncomingMessages();
  }
  void TearDown() override {
    FirstViewController::setFriendStatusPresenter({});
    MainScreenListTest::TearDown();
  }
  // A message from Amy waiting at the service, stored with the standing a sender's upload
  // gets from the service at the time: untrusted, Amy having never been rated.
  std::string waitingFromAmy() {
    peer::MessageOptions options;
    options.senderName = "Amy";
    options.trustLevel = 1;
    return peer().state().messages().storeMessage("alice", "u7", asString(spokenStream()), options);
  }
  // The message list as the service lists it now, stored here and played.
  void fetch(const std::string& id) {
    GetMessagesOperation list;
    ASSERT_EQ(list.retrieveMessages(), 1);
    ASSERT_TRUE(playUntil([&] { return heard("finish " + id); }, std::chrono::seconds(30)));
  }
  // The round icon of the row, tapped: the sheet it opens, answered with `button`.
  std::string tapIconAndAnswer(int button) {
    const auto before = env().alerts().history().size();
    table().userTappedImage({0, 0});
    if (env().alerts().history().size() != before + 1) return "no sheet";
    const std::string title = env().alerts().history().back().title;
    env().alerts().answer(button);
    return title;
  }
  std::string rowImage() { return table().cell({0, 0}).imageName; }
  std::vector<std::string> friendsTab() {
    auto tab = std::make_shared<FriendsViewController>();
    tab->view();
    tab->viewWillAppear(false);
    std::vector<std::string> out;
    auto& t = tab->tableView();
    for (int s = 0; s < t.numberOfSections(); ++s)
      for (int r = 0; r < t.numberOfRows(s); ++r)
        out.push_back(t.cell({s, r}).text + " " + t.cell({s, r}).imageName);
    return out;
  }
  int standingAtService() {
    return peer().state().contacts().trustLevel("alice", "u7").value_or(-1);
  }
  static std::string asString(const Bytes& b) { return {b.begin(), b.end()}; }
};

TEST_F(OneStandingTest, TheRowIconOffersTheChoiceAndEveryScreenFollowsIt) {
  fetch(waitingFromAmy());
  ASSERT_EQ(table().numberOfRows(0), 1);
  EXPECT_TRUE(table().cell({0, 0}).imageIsControl);
  EXPECT_EQ(table().cell({0, 0}).imageHint, "Friend or Block User");
  EXPECT_EQ(rowImage(), "trust1.png");
  EXPECT_TRUE(friendsTab().empty());

  // A message Amy sent before Alice made her a friend, still waiting at the service.
  const std::string sentBefore = waitingFromAmy();
  EXPECT_EQ(tapIconAndAnswer(0),
            "Amy is untrusted.\n\nMake sure this person's identity is "
            "correct before adding as a friend.");
  ASSERT_TRUE(env().runUntil([&] { return rowImage() == "trust4.png"; }));
  EXPECT_EQ(standingAtService(), 4);
  EXPECT_EQ(friendsTab(), std::vector<std::string>{"Amy trust4.png"});
  fetch(sentBefore);
  EXPECT_EQ(rowImage(), "trust4.png") << "the message shows Alice's standing, not Amy's";

  EXPECT_EQ(tapIconAndAnswer(2), "Amy is a friend.");  // "Block This User"
  ASSERT_TRUE(env().runUntil([&] { return rowImage() == "trust0.png"; }));
  EXPECT_EQ(standingAtService(), 0);
  EXPECT_TRUE(friendsTab().empty());
  EXPECT_EQ(tapIconAndAnswer(3), "Amy is blocked.");  // Cancel
}

TEST_F(OneStandingTest, TheIconOnlyOpensTheSheetAndARowWithoutPartnerOffersNone) {
  fetch(waitingFromAmy());
  // The icon's sheet and nothing else: the row's own tap would play it.
  const auto asked = asked_.size();
  EXPECT_EQ(tapIconAndAnswer(3),
            "Amy is untrusted.\n\nMake sure this person's identity is "
            "correct before adding as a friend.");
  EXPECT_EQ(asked_.size(), asked) << "nothing played";
  // A row whose partner has no user ID offers nothing.
  auto* c = screen().currentConversation();
  ASSERT_NE(c, nullptr);
  c->setUserID(std::nullopt);
  table().reloadData();
  EXPECT_EQ(tapIconAndAnswer(3), "no sheet");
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
