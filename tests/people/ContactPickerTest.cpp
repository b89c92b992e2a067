// The recipient picker: the remembered tab against the enabled ones, Cancel without a
// delegate call, and choices from the Friends and Address Book tabs with their senders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Classes/UserDefaultsKeys.h"
#include "Controllers/GroupDetailsViewController.h"
#include "Controllers/GroupsViewController.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "Controllers/QNContactPickerController.h"
#include "Controllers/QNFriendPickerController.h"
#include "Operations/RegisterContactOperation.h"
#include "PeopleFixture.h"
#include "platform/UserDefaults.h"
#include "platform/addressbook/MemoryAddressBook.h"
#include "platform/ui/Label.h"

namespace qn::test {
namespace {

// Records every delegate call, so the tests can check which controller sent each choice and
// whether Cancel ever reached the delegate.
class Chooser : public QNContactPickerControllerDelegate {
 public:
  void contactPickerController(ui::ViewController& sender, const Contact& contact) override {
    senders.push_back(&sender);
    chosen.push_back(contact);
  }
  void contactPickerControllerDidCancel(ui::ViewController&) override { ++cancels; }
  std::vector<ui::ViewController*> senders;
  std::vector<Contact> chosen;
  int cancels = 0;
};

class Picker : public PeopleFixture {
 protected:
  // Makes a picker for the tab mask and sets the recorder as its delegate before presenting it
  // without animation, so the tests can inspect its lists as soon as the call returns.
  std::shared_ptr<QNContactPickerController> open(int mask) {
    auto picker = QNContactPickerController::pickerWithCategories(mask);
    picker->contactPickerDelegate = chooser;
    tabs->presentViewController(picker, false);
    return picker;
  }
  // Dismisses without animation and runs the loop's pending work, so a loop over cases never
  // presents a second picker while the first is still going away.
  void close(QNContactPickerController& picker) {
    picker.dismissViewController(false);
    env().loop().runPending();
  }
  void TearDown() override {
    // The picker is shared: never leave it presented by this test's window.
    if (auto* shown = tabs->presentedViewController()) shown->dismissViewController(false);
    // Lets the dismissal's queued work finish before the base fixture tears down the window and
    // store.
    env().loop().runPending();
    PeopleFixture::TearDown();
  }
  std::shared_ptr<Chooser> chooser = std::make_shared<Chooser>();
};

TEST_F(Picker, RestoresTheStoredTabWhenItIsEnabled) {
  struct Case {
    long long stored;
    int mask, shown;
  };
  // Tab i is enabled exactly when bit i of the mask is set, and a stored tab whose bit is clear
  // falls back to the lowest enabled tab. For example, 0x13 enables tabs 0, 1 and 4, so stored 3
  // shows 0. 0x12 enables tabs 1 and 4, so stored 0 shows 1. Stored 9 and -1 with mask 255 both
  // show 0, while 4 with 0x10 stays on 4.
  for (const Case& c : {Case{3, 0x13, 0}, Case{9, 255, 0}, Case{-1, 255, 0}, Case{1, 255, 1},
                        Case{4, 0x10, 4}, Case{0, 0x12, 1}}) {
    SCOPED_TRACE(fmt::format("stored {} mask {:#x}", c.stored, c.mask));
    UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, c.stored);
    auto picker = open(c.mask);
    EXPECT_EQ(picker->selectedIndex(), c.shown);
    // The tab actually shown is written back, so a refused stored value is replaced and not kept.
    EXPECT_EQ(UserDefaults::standard().integerForKey(kRecipientPickerCategoryKey), c.shown);
    for (int i = 0; i < QNContactPickerController::kTabCount; ++i)
      EXPECT_EQ(picker->categoryTabBar().items()[static_cast<std::size_t>(i)].enabled,
                (c.mask & (1 << i)) != 0);
    close(*picker);
  }
}

TEST_F(Picker, CancelDismissesWithoutTellingTheDelegate) {
  auto picker = open(255);
  auto* nav = picker->currentNavigation();
  ASSERT_NE(nav, nullptr);
  // The left bar button is the picker's Cancel.
  nav->navigationBar().userTappedLeft();
  // After the clock advances, the picker must be gone with neither delegate method called.
  env().loop().advance(std::chrono::milliseconds(400));
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_EQ(chooser->cancels, 0);
  EXPECT_TRUE(chooser->chosen.empty());
}

TEST_F(Picker, FriendsAndPeopleReachTheDelegateWithTheirSender) {
  auto* f = MainAppDelegate::shared().managedObjectContext()->insert<QNFriend>();
  f->setName("Ann");
  f->setUserID("u1");
  f->setTrustLevel(4);
  Contact ann;
  ann.name = "Ann";
  ann.userID = "u1";
  f->setContact(ann);
  // Saved, so the Friends list, which reads the store, has Ann as its only row.
  ASSERT_TRUE(MainAppDelegate::saveContext(MainAppDelegate::shared().managedObjectContext()));

  // Stored tab 0 opens the picker on the Friends list.
  UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, 0);
  auto picker = open(255);
  auto* list =
      dynamic_cast<QNFriendPickerController*>(picker->currentNavigation()->topViewController());
  ASSERT_NE(list, nullptr);
  list->tableView().userSelectedRow({0, 0});
  ASSERT_EQ(chooser->senders.size(), 1u);
  // From the Friends tab, the sender is the list controller itself, not the picker.
  EXPECT_EQ(chooser->senders[0], list);
  EXPECT_EQ(chooser->chosen[0].userID, "u1");

  auto book = std::make_shared<MemoryAddressBook>();
  Person zoe;
  zoe.recordID = 5;
  zoe.firstName = "Zoe";
  zoe.lastName = "Park";
  zoe.emails = {"Zoe@X.org"};
  book->add(zoe);
  // The Address Book tab reads the shared book, so the book is installed before that tab is
  // selected.
  AddressBook::setShared(book);
  picker->categoryTabBar().userSelected(QNContactPickerController::AddressBookTab);
  auto* people = dynamic_cast<QNAlternatePeoplePickerController*>(
      picker->currentNavigation()->topViewController());
  ASSERT_NE(people, nullptr);
  // The people list loads asynchronously, and selecting a row before loading ends would find an
  // empty table.
  ASSERT_TRUE(env().runUntil([people] { return !people->isLoading(); }));
  ASSERT_EQ(people->tableView().numberOfRows(0), 1);
  people->tableView().userSelectedRow({0, 0});
  ASSERT_EQ(chooser->senders.size(), 2u);
  // From the Address Book tab the sender is the picker, unlike the Friends choice above.
  EXPECT_EQ(chooser->senders[1], picker.get());
  EXPECT_EQ(chooser->chosen[1].localRecordID, 5);
  // Switching tabs stored the Address Book tab, index 1, as the one to restore next time.
  EXPECT_EQ(UserDefaults::standard().integerForKey(kRecipientPickerCategoryKey), 1);
  // Cleared, so this book does not reach later tests.
  AddressBook::setShared(nullptr);
  close(*picker);
}

TEST_F(Picker, NoFriendsYetIsSaidInACardAndMyGroupsCanMakeAGroup) {
  UserDefaults::standard().setString(kFetchContactsTimestampKey, "0");  // the list is in
  UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, 0);
  auto picker = open(255);
  auto* friends =
      dynamic_cast<QNFriendPickerController*>(picker->currentNavigation()->topViewController());
  ASSERT_NE(friends, nullptr);
  const auto& footer = friends->tableView().tableFooterView();
  ASSERT_NE(footer, nullptr);
  // The footer is the no-friends card, recognised by its identifier.
  EXPECT_EQ(footer->identifier(), "noFriendsView");
  auto* text = dynamic_cast<ui::Label*>(footer->find("helpText"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().starts_with("Only you so far.")) << text->text();
  EXPECT_GE(text->frame().x, 10) << "not flush left";
  EXPECT_EQ(text->alignment(), ui::TextAlignment::Center);

  // The Groups tab shows the user's groups with an Add button, and its left item is still the
  // picker's Cancel.
  picker->categoryTabBar().userSelected(QNContactPickerController::Groups);
  auto* groups =
      dynamic_cast<GroupsViewController*>(picker->currentNavigation()->topViewController());
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->title(), "My Groups");
  ASSERT_TRUE(groups->navigationItem().right);
  EXPECT_EQ(groups->navigationItem().right->system, ui::BarButtonItem::System::Add);
  ASSERT_TRUE(groups->navigationItem().left) << "the picker's Cancel";
  // Tapping Add pushes a new group's editor onto the picker's own navigation stack.
  groups->navigationItem().right->action();
  settle();  // the editor's push
  EXPECT_NE(
      dynamic_cast<GroupDetailsViewController*>(picker->currentNavigation()->topViewController()),
      nullptr)
      << "the new group's editor, inside the picker";
  // Popped before closing, so the push and the pop both settle while the picker is still shown.
  picker->currentNavigation()->popViewController(false);
  settle();
  close(*picker);
}

TEST_F(Picker, TheSearchButtonFocusesTheSearchOfTheShownList) {
  AddressBook::setShared(std::make_shared<MemoryAddressBook>());
  for (int tab : {0, 1}) {  // Friends, Address Book
    SCOPED_TRACE(tab);
    UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, tab);
    // Built by hand rather than with open, so activateSearchBar is already set when the picker is
    // presented.
    auto picker = QNContactPickerController::pickerWithCategories(255);
    picker->contactPickerDelegate = chooser;
    picker->activateSearchBar = true;
    tabs->presentViewController(picker, false);
    auto* top = picker->currentNavigation()->topViewController();
    ui::TextField* search = nullptr;
    if (auto* friends = dynamic_cast<QNFriendPickerController*>(top)) search = friends->searchBar();
    if (auto* people = dynamic_cast<QNAlternatePeoplePickerController*>(top))
      search = &people->searchField();
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isEditing());
    EXPECT_FALSE(picker->activateSearchBar) << "once per request";
    // Focus is released, so the field does not keep editing after the picker goes.
    search->resignFirstResponder();
    close(*picker);
  }
  AddressBook::setShared(nullptr);
}

TEST_F(Picker, SocialTabWithoutAConnectionSaysSo) {
  // Stored tab 2 opens the social tab, which without a connection shows only its message.
  UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, 2);
  auto picker = open(255);
  auto* top = picker->currentNavigation()->topViewController();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->title(), "Facebook");
  auto* label = dynamic_cast<ui::Label*>(top->view()->find("message"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "You are not connected to Facebook.");
  close(*picker);
}

}  // namespace
}  // namespace qn::test
