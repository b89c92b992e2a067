// The conversation's message list and the favourites: paging with "Load More ...", a list
// that stays consistent while messages arrive, the rows' look, play and stop, deleting (the
// service is told either way), favourites that survive a restart, the friend item, a held
// press that replies to the sender, and the conversation row's button that opens the list.
#include <gtest/gtest.h>

#include "Classes/Lumora.h"
#include "MessagesViewFixture.h"

namespace qn::test {
namespace {

// The text `idAt` gives for a row with no message behind it, which is the "Load More ..." row; the
// checks use it to make sure that row comes only after the last message row.
const std::string kLoadMore = "<load more>";

// One paging scenario: `name` becomes the test's suffix, and `messages` is how many messages
// `storeMany` saves before the list opens.
struct PagingCase {
  const char* name;
  int messages;
  // Rows after opening and after each tap on "Load More ...", and whether it is shown.
  std::vector<std::pair<int, bool>> pages;
};

class MessagesPagingTest : public MessagesViewFixture,
                           public ::testing::WithParamInterface<PagingCase> {};

// ThreePages as an example: 1234 messages show 500 rows plus the extra row (501 rows), then 1000
// plus the row, then all 1234 with no row. `ids.back()` is the newest, because `storeMany` steps
// each timestamp 1000 ms later.
TEST_P(MessagesPagingTest, LoadMoreAddsAPageUntilAllAreShown) {
  const auto ids = storeMany(GetParam().messages);
  open(ids.front());
  for (std::size_t page = 0; page < GetParam().pages.size(); ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1));
    // The tap at the end of the previous pass has already loaded this page, so `pageNumber` is one
    // ahead of the zero-based loop index.
    const auto [messages, more] = GetParam().pages[page];
    EXPECT_EQ(list().pageNumber, static_cast<int>(page) + 1);
    ASSERT_EQ(shownRows(), messages + (more ? 1 : 0));
    EXPECT_EQ(idAt(0), ids.back()) << "newest first";
    // The last message row of a page holding `messages` rows is the `messages`-th newest; on page
    // one of ThreePages that is ids[1234 - 500], so ids[734].
    EXPECT_EQ(idAt(messages - 1), ids[ids.size() - static_cast<std::size_t>(messages)]);
    EXPECT_EQ(list().hasMoreRows(), more);
    if (more) {
      EXPECT_EQ(titleAt(messages), "Load More ...");
      EXPECT_EQ(rows().cell({0, messages}).alignment, ui::TextAlignment::Right);
      // Selecting the extra row loads the next page, which the next pass then checks; on the last
      // page `more` is false, so nothing is tapped.
      rows().userSelectedRow({0, messages});
    }
  }
  // `asked_` collects the cancel and play requests the list sends; the selections of the extra row
  // must not add any.
  EXPECT_TRUE(asked_.empty()) << "the Load More row plays nothing";
}

// With exactly 500 messages, the first page still ends in "Load More ..."; its tap brings no more
// rows and the row goes away. With 499 the row never shows.
INSTANTIATE_TEST_SUITE_P(
    Pages, MessagesPagingTest,
    ::testing::Values(PagingCase{"ThreePages", 1234, {{500, true}, {1000, true}, {1234, false}}},
                      PagingCase{"ExactlyOnePage", 500, {{500, true}, {500, false}}},
                      PagingCase{"UnderOnePage", 499, {{499, false}}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(MessagesViewFixture, TheSelectedConversationsButtonOpensItsMessages) {
  const std::string id = deliver("bob", "Bob");
  env().loop().runPending();
  chooseBob();
  // The shared main screen is wrapped in a navigation controller so the accessory tap has a stack
  // to push the list onto.
  auto nav = std::make_shared<ui::NavigationController>(sharedScreen());
  nav->view();
  ASSERT_EQ(table().cell({0, 0}).accessory, ui::CellAccessory::DetailDisclosureButton);
  table().userTappedAccessory({0, 0});
  // After the tap the pushed list is on top; if anything else were pushed, the cast would give
  // nullptr and the test would stop here.
  auto* shown = dynamic_cast<MessagesViewController*>(nav->topViewController());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->conversation, conversationOf(id)->objectID());
  // Loading the view fills the table, so the row count reflects the single delivered message.
  shown->view();
  ASSERT_EQ(shown->tableView().numberOfRows(0), 1);
  ASSERT_NE(shown->messageForIndexPath({0, 0}), nullptr);
  EXPECT_EQ(shown->messageForIndexPath({0, 0})->messageID(), id);
  nav->popViewController(false);
}

TEST_F(MessagesViewFixture, AFullPageStaysConsistentWhileMessagesArriveAndGo) {
  const auto ids = storeMany(499);
  open(ids.front());
  // Besides the rows, this checks that the table recorded no mismatched updates and that its own
  // count equals what the data source reports.
  auto consistent = [this](int messages, bool more, const std::string& newest) {
    EXPECT_EQ(rows().inconsistencyCount(), 0);
    ASSERT_EQ(shownRows(), messages + (more ? 1 : 0));
    EXPECT_EQ(list().numberOfRows(rows(), 0), shownRows()) << "table and data source agree";
    EXPECT_EQ(idAt(0), newest);
    EXPECT_NE(idAt(messages - 1), kLoadMore);
    if (more) EXPECT_EQ(idAt(messages), kLoadMore);
  };
  // 499 messages fit on the first page, so no "Load More ..." row.
  consistent(499, false, ids.back());
  // Each arrival is one save. The 500th fills the page and brings "Load More ..."; after it
  // the first page stays a page of 500.
  std::string newest = deliver("bob", "Bob");
  consistent(500, true, newest);
  // After these 24 arrivals 525 messages are stored, yet the first page keeps 500 rows plus the
  // extra row.
  for (int i = 0; i < 24; ++i) {
    newest = deliver("bob", "Bob");
    SCOPED_TRACE("arrival " + std::to_string(i + 1));
    consistent(500, true, newest);
  }
  // A swipe in the middle of a full page: the next older one moves up into it.
  rows().userDeletedRow({0, 250});
  // One of 525 is gone, leaving 524; the page still holds 500 because the 501st newest moves up
  // into it.
  consistent(500, true, newest);
  // The second page can hold up to 1000, so all 524 show and the extra row goes.
  rows().userSelectedRow({0, 500});
  consistent(523, false, newest);
  // 529 in all, still under the second page's capacity, so no extra row comes back.
  for (int i = 0; i < 5; ++i) newest = deliver("bob", "Bob");
  consistent(528, false, newest);
  // 25 arrivals, a deletion, a page load and 5 arrivals make 32 changes; at least 30 reloads are
  // asked for.
  EXPECT_GE(rows().reloadCount(), 30) << "each change batch reloads the paged list";
}

TEST_F(MessagesViewFixture, RowsShowStateFavouriteUnplayedMissingSentAndHeard) {
  const std::string id = deliver("bob", "Bob \xEE\x80\x81");
  QNMessage* m = message(id);
  struct Row {
    const char* name;
    std::function<void(QNMessage&)> set;
    int state;
    std::string image, hint;
    bool animated;
  };
  // The cases run in order on the same message, each setter building on the changes before it:
  // "unplayed" clears the favourite set by "loading favourite", and "heard" is the first case with
  // no unplayed conversation. A state of 0 asks for neither Playing nor Loading. As the
  // expectations show, a favourite gets the gold star and no animation even while loading.
  const std::vector<Row> table{
      {"playing", [](QNMessage&) {}, ScreenStateRegistry::Playing, "playing.png", "", true},
      {"loading", [](QNMessage&) {}, ScreenStateRegistry::Loading, "spinner.000.png", "", true},
      {"loading favourite", [](QNMessage& x) { x.setFavorite(true); }, ScreenStateRegistry::Loading,
       "star-gold.png", "Favorited", false},
      {"unplayed", [](QNMessage& x) { x.setFavorite(false); }, 0, "unread.png", "Unplayed", false},
      {"heard", [](QNMessage& x) { x.setUnplayedConversation(nullptr); }, 0, "", "Unread", false},
      {"missing audio", [](QNMessage& x) { x.audio()->setAudioData(std::nullopt); }, 0,
       "missing-icon.png", "Missing", false},
      {"sent",
       [](QNMessage& x) {
         // Giving the audio data back drops the missing icon, and `setOriginated(true)` makes the
         // row show as sent.
         x.audio()->setAudioData(Bytes{1});
         x.setOriginated(true);
       },
       0, "arrow-upright.png", "", false}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    row.set(*m);
    // The last argument is false here; passed as true below, it gives the row the selected
    // accessibility trait.
    const auto cell = MessagesViewController::cellForMessage(*m, row.state, false);
    EXPECT_EQ(cell.imageName, row.image);
    EXPECT_EQ(cell.accessibilityHint, row.hint);
    EXPECT_EQ(!cell.animationImages.empty(), row.animated);
  }
  // The message is still originated from the "sent" case, so the row's text is the conversation's
  // name, not the sender's.
  m->conversation()->setName(std::string("Carol"));
  EXPECT_EQ(MessagesViewController::cellForMessage(*m, 0, false).text, "Carol")
      << "a sent message's partner is its conversation's";
  m->conversation()->setName(std::string("Bob \xEE\x80\x81"));
  m->setOriginated(false);
  const auto cell = MessagesViewController::cellForMessage(*m, 0, true);
  // The space before the removed characters stays part of the expected text.
  EXPECT_EQ(cell.text, "Bob ") << "the partner's name without emoji";
  EXPECT_EQ(cell.style, ui::CellStyle::Subtitle);
  EXPECT_FALSE(cell.detailText.empty());
  EXPECT_EQ(cell.accessibilityTraits, ui::kTraitSelected);
}

TEST_F(MessagesViewFixture, ATapPlaysAfterTheCancelAndATapOnThePlayingOneStopsItAsHeard) {
  const std::string first = deliver("bob", "Bob");
  const std::string second = deliver("bob", "Bob");
  open(first);
  // Rows are newest first, so the older `first` is row 1.
  ASSERT_EQ(idAt(1), first);
  rows().userSelectedRow({0, 1});
  EXPECT_EQ(asked_, std::vector<std::string>{"cancel"}) << "the play follows after a pause";
  EXPECT_EQ(ScreenStateRegistry::shared().messageState(message(first)->objectID()),
            ScreenStateRegistry::Loading);
  // The play request comes later than the cancel, so the test waits until a second entry appears.
  ASSERT_TRUE(env().runUntil([this] { return asked_.size() == 2; }));
  EXPECT_EQ(asked_[1], "play " + first + " (replay)");
  EXPECT_EQ(list().selectedObject(), message(first)->objectID());

  // The second plays; a tap on it stops it, and it counts as heard.
  asked_.clear();
  // The registry is put straight into Playing for `second`, so the tap that follows reaches a row
  // that is already playing.
  ScreenStateRegistry::shared().setState(*message(second), ScreenStateRegistry::Playing);
  rows().userSelectedRow({0, 0});
  // The 150 ms give any delayed play a chance to show; only the cancel may appear.
  env().runUntil([] { return false; }, std::chrono::milliseconds(150));
  EXPECT_EQ(asked_, std::vector<std::string>{"cancel"});
  // Clearing the unplayed conversation is how the message counts as heard.
  EXPECT_EQ(message(second)->unplayedConversation(), nullptr);
  EXPECT_TRUE(peerMarked(second, &peer::StoredMessage::played)) << "the sender learns it";
}

enum class DeleteWay { Swipe, Toolbar };

class MessagesDeleteTest : public MessagesViewFixture,
                           public ::testing::WithParamInterface<DeleteWay> {};

TEST_P(MessagesDeleteTest, DeletingRemovesTheMessageAndTellsTheService) {
  const std::string keep = deliver("bob", "Bob");
  const std::string gone = deliver("bob", "Bob");
  // Both messages are in one conversation; `gone` is the newer of the two, so it sits in row 0.
  open(gone);
  ASSERT_EQ(shownRows(), 2);
  if (GetParam() == DeleteWay::Swipe) {
    // The swipe deletes the row at once, with no confirmation.
    rows().userDeletedRow({0, 0});
  } else {
    select(gone);
    tapToolbar("delete");
    ASSERT_EQ(env().alerts().open().size(), 1u);
    EXPECT_EQ(env().alerts().open().front().message,
              "Are you sure you want to delete this message?");
    EXPECT_EQ(env().alerts().open().front().buttons,
              (std::vector<std::string>{"Cancel", "Delete"}));
    // Button 1 is "Delete", the second one in the list checked above.
    ASSERT_TRUE(env().alerts().answer(1));
  }
  EXPECT_EQ(message(gone), nullptr);
  EXPECT_EQ(shownRows(), 1);
  EXPECT_EQ(idAt(0), keep);
  EXPECT_EQ(rows().inconsistencyCount(), 0);
  EXPECT_FALSE(list().selectedObject()) << "the deleted selection is forgotten";
  EXPECT_TRUE(peerMarked(gone, &peer::StoredMessage::deleted));
  EXPECT_TRUE(peerMarked(gone, &peer::StoredMessage::played)) << "it was unplayed";
  // `keep` must be found on the peer and must not be flagged deleted.
  EXPECT_FALSE(peer().state().messages().find(keep)->deleted);
}

INSTANTIATE_TEST_SUITE_P(Ways, MessagesDeleteTest,
                         ::testing::Values(DeleteWay::Swipe, DeleteWay::Toolbar),
                         [](const auto& row) {
                           return row.param == DeleteWay::Swipe ? "Swipe" : "Toolbar";
                         });

TEST_F(MessagesViewFixture, ToolbarActionsWithoutASelectionOrCancelledChangeNothing) {
  const std::string id = deliver("bob", "Bob");
  open(id);
  // Delete names the desktop's ways to delete a row (a phone's swipe is none of them).
  const std::vector<std::pair<std::string, std::string>> alerts{
      {"delete",
       "You must select a message to delete first.\n\nYou can also delete a message or a "
       "conversation by right-clicking it and choosing Delete, or by selecting it and pressing "
       "the Delete key."},
      {"favorite", "You must select a message to favorite first."},
      {"export", "You must select a message to export first."}};
  // Nothing is selected, so each item only raises its explanation; `history().back()` is the alert
  // that tap raised.
  for (const auto& [item, text] : alerts) {
    SCOPED_TRACE(item);
    tapToolbar(item);
    ASSERT_FALSE(env().alerts().history().empty());
    EXPECT_EQ(env().alerts().history().back().message, text);
    // Dismissing each alert makes sure the next tap's alert is the newest in the history.
    env().alerts().answer(0);
  }
  select(id);
  tapToolbar("delete");
  ASSERT_TRUE(env().alerts().answer(0));  // Cancel
  // With Cancel answered, the message stays in the store and in the table.
  EXPECT_NE(message(id), nullptr);
  EXPECT_EQ(shownRows(), 1);
}

// `liked` is the older of the two, so its star shows in row 1.
TEST_F(MessagesViewFixture, FavouritesSurviveARestart) {
  const std::string liked = deliver("bob", "Bob");
  deliver("bob", "Bob");
  open(liked);
  select(liked);
  tapToolbar("favorite");
  EXPECT_EQ(rows().cell({0, 1}).imageName, "star-gold.png");

  // The next run: the store file read by a context of its own.
  auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(lumoraModel());
  // A second coordinator reads the store file on its own, so the favourite shows up only if it was
  // saved to that file.
  ASSERT_TRUE(coordinator->addStore(MainAppDelegate::storeFile()));
  store::ObjectContext nextRun(coordinator);
  // This list is given a provider that returns nullptr and reads only the context set on the next
  // line.
  auto favorites = std::make_shared<FavoritesViewController>([] { return nullptr; });
  favorites->setManagedObjectContext(&nextRun);
  favorites->view();
  auto& table = favorites->tableView();
  ASSERT_EQ(table.numberOfRows(0), 1) << "no Load More row in the favourites";
  EXPECT_EQ(favorites->messageForIndexPath({0, 0})->messageID(), liked);
  EXPECT_EQ(table.headerTitle(0), "Favorite Messages");
  EXPECT_EQ(table.tableFooterView(), nullptr);
}

// While empty, the favourites list shows a footer view; saving a favourite makes the list pick up
// the change, show one row and drop the footer.
TEST_F(MessagesViewFixture, TheFavouritesExplainThemselvesWhenEmpty) {
  auto& favorites = open<FavoritesViewController>(std::nullopt);
  EXPECT_EQ(shownRows(), 0);
  EXPECT_NE(favorites.tableView().tableFooterView(), nullptr);
  EXPECT_EQ(toolbarItem("friend"), nullptr);
  QNMessage* m = message(deliver("bob", "Bob"));
  m->setFavorite(true);
  ASSERT_TRUE(MainAppDelegate::saveContext(MainAppDelegate::shared().managedObjectContext()));
  EXPECT_EQ(shownRows(), 1);
  EXPECT_EQ(favorites.tableView().tableFooterView(), nullptr);
}

TEST_F(MessagesViewFixture, TheFriendItemIsOnlyInAGroupsList) {
  const std::string single = deliver("bob", "Bob");
  open(single);
  EXPECT_NE(toolbarItem("favorite"), nullptr);
  EXPECT_EQ(toolbarItem("friend"), nullptr);
  // The fourth argument puts the message in the group conversation "*team", which the presenter
  // then receives as the user ID.
  const std::string group = deliver("bob", "Bob", std::nullopt, "*team");
  // A second `open` replaces `nav_` and `list_`, so the toolbar checked below is the group list's.
  open(group);
  ASSERT_NE(toolbarItem("friend"), nullptr);
  EXPECT_EQ(toolbarItem("friend")->accessibilityLabel, "Friend/Block");
  std::vector<std::string> shown;
  FirstViewController::setFriendStatusPresenter(
      [&](const std::string& userID, const std::string&, int, bool) { shown.push_back(userID); });
  select(group);
  tapToolbar("friend");
  // The presenter is reset before the expectations, so a failed check cannot leave the hook
  // pointing at the local vector.
  FirstViewController::setFriendStatusPresenter({});
  EXPECT_EQ(shown, std::vector<std::string>{"*team"});
}

// The sheet shows where the user stands now, as the conversation's row does: a message keeps
// the level it arrived with, from before the user blocked the group.
TEST_F(MessagesViewFixture, TheFriendSheetShowsTheConversationsStandingNotTheMessages) {
  const std::string group = deliver("bob", "Bob", std::nullopt, "*team");
  // Only the conversation's trust level drops to 0; the message keeps the level it arrived with.
  message(group)->conversation()->setTrustLevel(0);
  open(group);
  std::vector<int> levels;
  FirstViewController::setFriendStatusPresenter(
      [&](const std::string&, const std::string&, int level, bool) { levels.push_back(level); });
  select(group);
  tapToolbar("friend");
  FirstViewController::setFriendStatusPresenter({});
  EXPECT_EQ(message(group)->trustLevel(), 3);
  EXPECT_EQ(levels, std::vector<int>{0});
}

TEST_F(MessagesViewFixture, AHeldPressOnAReceivedMessageRepliesToItsSenderAndGoesBack) {
  const std::string received = deliver("bob", "Bob");
  open(received);
  std::vector<std::string> resolved;
  // The second hook records the user ID of each contact that a reply is resolved to.
  MainAppDelegate::shared().setResolutionHooks(
      {[] { return true; }, [&](const Contact& c) { resolved.push_back(c.userID.value_or("")); },
       [] {}});
  // Marked as sent by the user, the row offers no reply, and a held press leaves the root and the
  // list both on the stack.
  message(received)->setOriginated(true);
  EXPECT_FALSE(rows().longPressTitle({0, 0})) << "no reply to one's own message";
  rows().userLongPressedRow({0, 0});
  EXPECT_EQ(nav_->viewControllers().size(), 2u);

  message(received)->setOriginated(false);
  EXPECT_EQ(rows().longPressTitle({0, 0}), "Reply to sender");
  // For a received message the held press pops the list, leaving only the root controller.
  rows().userLongPressedRow({0, 0});
  EXPECT_EQ(nav_->viewControllers().size(), 1u) << "the list closes";
  // The sender is resolved after the pop, so the test waits for the hook to be called.
  ASSERT_TRUE(env().runUntil([&] { return !resolved.empty(); }));
  MainAppDelegate::shared().setResolutionHooks({});
  EXPECT_EQ(resolved, std::vector<std::string>{"bob"});
}

}  // namespace
}  // namespace qn::test
