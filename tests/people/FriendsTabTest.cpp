// The Friends tab: the service's friends with a search, a pick that makes the friend the
// recipient and opens the Talk tab, and each row's status control offering the friend and
// block sheet, whose answer the list follows.
#include <gtest/gtest.h>

#include "Classes/QNFriend.h"
#include "Controllers/FriendsViewController.h"
#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/QNContactPickerController.h"
#include "Controllers/UpdateFriendStatusController.h"
#include "PeopleFixture.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"

namespace qn::test {
namespace {

constexpr double kActive = 978307200;  // 2001-01-01 00:00:00 UTC

class FriendsTab : public PeopleFixture {
 protected:
  void SetUp() override {
    PeopleFixture::SetUp();
    UserDefaults::standard().setBool("quarnel_notice_terms2", true);
    UpdateFriendStatusController::install();
    add("Ann", "u1", 4);
    add("Bea", "u2", 4);
    add("Cid", "u3", 3);  // not a friend: not listed
    ASSERT_TRUE(MainAppDelegate::saveContext(context()));
    friends = std::make_shared<FriendsViewController>();
    talk = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    tabs->setViewControllers({talk, std::make_shared<ui::NavigationController>(friends)});
    tabs->setSelectedIndex(1);
    ASSERT_TRUE(friends->isViewLoaded());
  }
  void TearDown() override {
    friends.reset();  // it watches the main context, which goes with the store
    PeopleFixture::TearDown();
  }
  store::ObjectContext* context() { return MainAppDelegate::shared().managedObjectContext(); }
  void add(const std::string& name, const std::string& userID, int trust) {
    auto* f = context()->insert<QNFriend>();
    f->setName(name);
    f->setUserID(userID);
    f->setTrustLevel(trust);
    f->setVanityPlateUpdated(Date{kActive});
    Contact c;
    c.name = name;
    c.userID = userID;
    f->setContact(c);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto& table = friends->tableView();
    for (int s = 0; s < table.numberOfSections(); ++s)
      for (int r = 0; r < table.numberOfRows(s); ++r) out.push_back(table.cell({s, r}).text);
    return out;
  }
  std::shared_ptr<FriendsViewController> friends;
  std::shared_ptr<ui::NavigationController> talk;  // the conversations tab
};

TEST_F(FriendsTab, ListsFriendsAndSearchesThem) {
  EXPECT_EQ(friends->tabBarItem().title, "Friends");
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bea"}));
  ASSERT_NE(friends->searchBar(), nullptr);
  friends->searchBar()->type("be");
  EXPECT_EQ(names(), std::vector<std::string>{"Bea"});
  friends->searchBar()->userChangedText("");
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Bea"}));
}

TEST_F(FriendsTab, PickingAFriendMakesThemTheRecipientAndOpensTalk) {
  // A message list opened earlier on the conversations tab is not what comes back.
  talk->pushViewController(std::make_shared<ui::ViewController>(), false);
  friends->tableView().userSelectedRow({0, 1});
  EXPECT_EQ(currentRecipient().userID, "u2");
  EXPECT_EQ(currentRecipient().name, "Bea");
  EXPECT_EQ(recipientChangeCount, 1);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(talk->viewControllers().size(), 1u);
}

TEST_F(FriendsTab, TheStatusControlOffersTheSheetAndTheListFollowsTheAnswer) {
  auto& table = friends->tableView();
  EXPECT_EQ(table.cell({0, 0}).accessory, ui::CellAccessory::DetailDisclosureButton);
  EXPECT_EQ(table.longPressTitle({0, 0}), "Friend or Block User");
  const auto before = env().alerts().history().size();
  table.userTappedAccessory({0, 0});
  ASSERT_EQ(env().alerts().history().size(), before + 1);
  EXPECT_EQ(env().alerts().history().back().title, "Ann is a friend.");
  // "Block This User": the server hears it, and Ann leaves the list of friends.
  ASSERT_TRUE(env().alerts().answer(2));
  ASSERT_TRUE(env().runUntil([&] { return !QNUIUtils::overlayFor(*window); }));
  EXPECT_EQ(names(), std::vector<std::string>{"Bea"});
  EXPECT_EQ(currentRecipient().userID, std::nullopt);  // the status control picks no one
  EXPECT_EQ(tabs->selectedIndex(), 1);
}

// A taller window: the friend list, the recipient picker's list and the group editor's
// members take the height; the bars and controls keep theirs.
TEST_F(FriendsTab, ListsTakeTheRoomOfATallerWindow) {
  constexpr double kTabBar = 49, kNavBar = 44, kSearch = 44;
  auto tableOf = [](ui::View& screen) {
    auto* table = dynamic_cast<ui::TableView*>(
        screen.kind() == ui::View::Kind::TableView ? &screen : nullptr);
    for (const auto& child : screen.subviews())
      if (!table) table = dynamic_cast<ui::TableView*>(child.get());
    return table;
  };
  for (double height : {568.0, 800.0}) {
    SCOPED_TRACE(height);
    window->setFrame({0, 0, 320, height});
    auto* friendsTable = tableOf(*friends->view());
    ASSERT_NE(friendsTable, nullptr);
    EXPECT_EQ(friendsTable->frame().height, height - kTabBar - kNavBar - kSearch);

    auto picker = QNContactPickerController::pickerWithCategories(255);
    tabs->presentViewController(picker, false);
    auto* list =
        dynamic_cast<QNFriendPickerController*>(picker->currentNavigation()->topViewController());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(tableOf(*list->view())->frame().height, height - kTabBar - kNavBar - kSearch);
    picker->dismissViewController(false);
    env().loop().runPending();

    auto editor = std::make_shared<GroupDetailsViewController>(GroupDraft::newGroup(), true);
    friends->navigationController()->pushViewController(editor, false);
    EXPECT_EQ(editor->tableView().frame().maxY(), height - kTabBar - kNavBar);
    EXPECT_GT(editor->tableView().frame().height, 250);
    friends->navigationController()->popViewController(false);
    env().loop().runPending();
  }
}

}  // namespace
}  // namespace qn::test
