// The Profile tab: the privacy segments and what each level says, the level written and the
// sender registered again, the name editor, choosing the own card with its checks, and the
// information page.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "Controllers/QNAlternatePersonViewController.h"
#include "Controllers/SettingsViewController.h"
#include "FormBody.h"
#include "ProfileFixture.h"
#include "platform/addressbook/MemoryAddressBook.h"

namespace qn::test {
namespace {

using Description = SettingsViewController::Description;

// Five stored levels fold onto three segments, and each segment writes back one level: stored 2
// shows segment 1, which writes 3, so a stored 0 or 2 becomes 1 or 3 once the user picks its
// segment.
TEST(SettingsTexts, PrivacySegmentsMapToTheThreeLevels) {
  for (auto [stored, segment] : {std::pair{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}})
    EXPECT_EQ(SettingsViewController::privacyLevelToSwitch(stored), segment) << stored;
  for (auto [segment, level] : {std::pair{0, 1}, {1, 3}, {2, 4}})
    EXPECT_EQ(SettingsViewController::switchToPrivacyLevel(segment), level) << segment;
}

// Each case gives the text and whether it is italic: a network not connected gives its own italic
// text at any level, level 1 depends on whether the account is public, 3 means friends, 4 an
// invitation, and 2 has no text.
TEST(SettingsTexts, SocialDescriptionByStateLevelAndPublicity) {
  struct Case {
    bool connected;
    int level;
    bool allowsPublic;
    std::optional<Description> expected;
  };
  const Case cases[] = {
      {false, 3, false, Description{"You are not connected to Twitter.", true}},
      {true, 1, true, Description{"Anyone can talk to you at your Twitter address.", false}},
      {true, 1, false, Description{"Your Twitter friends can talk to you.", false}},
      {true, 3, true, Description{"Your Twitter friends can talk to you.", false}},
      {true, 4, true, Description{"Your Twitter friends have to send you an invitation.", true}},
      {true, 2, true, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SettingsViewController::privacyDescriptionForSocialNetwork("Twitter", c.connected,
                                                                         c.level, c.allowsPublic),
              c.expected)
        << c.connected << " " << c.level << " " << c.allowsPublic;
}

// item is the prefix each listed kind of address takes on its own line.
TEST(SettingsTexts, OwnCardDescriptionListsWhatItHas) {
  const std::string item = "\u25AA\u00A0";
  auto card = [](std::vector<std::string> addresses) {
    Contact c;
    c.name = "Ann";
    c.addresses = std::move(addresses);
    return c;
  };
  // One phone and two emails: each kind is named once, in the plural only when the card holds more
  // than one of it.
  const Contact both = card({"tel:+15551234567", "email:a@b.example", "email:c@d.example"});
  EXPECT_EQ(SettingsViewController::privacyDescriptionForContact(both, 1),
            (Description{
                "Anyone can talk to you at:\n" + item + "phone number\n" + item + "email addresses",
                false}));
  EXPECT_EQ(
      SettingsViewController::privacyDescriptionForContact(
          card({"tel:+15551234567", "tel:+15557654321"}), 3),
      (Description{"Friends of your Ombrel friends can talk to you at:\n" + item + "phone numbers",
                   false}));
  // Level 4 reads as italic, and level 2 again has no text.
  EXPECT_EQ(SettingsViewController::privacyDescriptionForContact(both, 4)->italic, true);
  EXPECT_EQ(SettingsViewController::privacyDescriptionForContact(both, 2), std::nullopt);
  // A card with no phone or email gives the same italic notice at every level, level 2 included,
  // so that check decides before the level does.
  for (int level : {1, 2, 3, 4})
    EXPECT_EQ(SettingsViewController::privacyDescriptionForContact(card({"twitter:@ann"}), level),
              (Description{"You have not selected any contact information from your Address "
                           "Book.",
                           true}))
        << level;
}

// Shows a settings screen as the only tab over a fresh in-memory address book, with the own card's
// name and address stored under the quarnel_sender prefix, privacy level 3 and the terms accepted;
// settle lets the screen appear, so it is active when each test starts.
class Settings : public ProfileFixture {
 protected:
  void SetUp() override {
    ProfileFixture::SetUp();
    book = std::make_shared<MemoryAddressBook>();
    AddressBook::setShared(book);
    Contact own;
    own.name = "Ann";
    own.addresses = std::vector<std::string>{"email:ann@example.org"};
    own.setPrefsForPrefix("quarnel_sender");
    UserDefaults::standard().setInteger("quarnel_privacy_level", 3);
    UserDefaults::standard().setBool(kTermsAcceptedKey, true);
    screen = std::make_shared<SettingsViewController>();
    tabs->setViewControllers({std::make_shared<ui::NavigationController>(screen)});
    settle();
  }
  // The screen leaves the tabs before the shared address book is cleared.
  void TearDown() override {
    tabs->setViewControllers({});
    AddressBook::setShared(nullptr);
    ProfileFixture::TearDown();
  }
  std::shared_ptr<MemoryAddressBook> book;
  std::shared_ptr<SettingsViewController> screen;
};

TEST_F(Settings, APrivacyChangeIsStoredAndRegisteredAgain) {
  // The peer holds the fixed text from the config plus the account's salt as the password, and the
  // client stores the same, so the registration sent again carries matching credentials.
  auto account = peer().state().createAccount();
  const std::string password = Config::shared().get("account_fixed_text") + account.salt;
  peer().state().setPassword(account.userID, password);
  NetworkClient::storeUsername(account.userID, password);
  // Each sender change triggers a new registration through this observer.
  ObserverSet registerAgain;
  registerAgain.add("kQuarnelSenderChanged",
                    [](const Notification&) { MainAppDelegate::shared().registerSender(); });

  ASSERT_TRUE(screen->active());
  // Stored level 3 shows as the middle segment, and the label lists the card's one email address.
  EXPECT_EQ(screen->privacySwitch().selectedIndex(), 1);
  EXPECT_EQ(
      screen->addressBookLabel().text(),
      "Friends of your Ombrel friends can talk to you at:\n\u25AA\u00A0email address\n\n\n\n");
  // Picking segment 0 writes level 1 and posts one sender change, after which the peer sees a
  // registration whose privacy field is 1.
  screen->privacySwitch().userSelected(0);
  EXPECT_EQ(UserDefaults::standard().integerForKey("quarnel_privacy_level"), 1);
  EXPECT_EQ(senderChangeCount, 1);
  ASSERT_TRUE(env().runUntil([&] {
    auto r = peer().state().contacts().registrationFor(account.userID);
    return r && peer::formValue(r->fields, "privacy") == "1";
  }));
  // The texts follow, after their fade.
  EXPECT_TRUE(env().runUntil(
      [&] { return screen->addressBookLabel().text().starts_with("Anyone can talk to you at:"); }));
  // Alpha back at 1 shows the fade has finished.
  EXPECT_EQ(screen->addressBookLabel().alpha(), 1);

  // Away from the screen a change of the control stores nothing.
  tabs->setViewControllers({});
  settle();
  EXPECT_FALSE(screen->active());
  screen->privacySwitch().userSelected(2);
  EXPECT_EQ(UserDefaults::standard().integerForKey("quarnel_privacy_level"), 1);
}

// The cases run in order on one screen: forty letters are stored cut to thirty, a spaced name is
// kept as typed, and a blank entry keeps the previous name and posts no sender change.
TEST_F(Settings, TheNameEditorStoresANonBlankNameCut) {
  struct Case {
    std::string typed, stored;
  };
  const std::string forty(40, 'n');
  for (const Case& c :
       {Case{forty, forty.substr(0, 30)}, Case{"  Ann B", "  Ann B"}, Case{"   ", "  Ann B"}}) {
    SCOPED_TRACE(c.typed);
    const int before = senderChangeCount;
    // Tapping edit hides the name label and opens the field for typing.
    screen->nameEditButton().tap();
    EXPECT_TRUE(screen->senderName().isHidden());
    ASSERT_TRUE(screen->senderEditField().isEditing());
    screen->senderEditField().userChangedText(c.typed);
    screen->senderEditField().pressReturn();
    EXPECT_FALSE(screen->senderEditField().isEditing());
    EXPECT_TRUE(screen->senderEditField().isHidden());
    EXPECT_EQ(UserDefaults::standard().stringForKey("quarnel_sender_name"), c.stored);
    EXPECT_EQ(screen->senderName().text(), c.stored);
    EXPECT_EQ(senderChangeCount - before, c.typed == "   " ? 0 : 1);
  }
}

// The stored own record points at a card named Me with no email or phone; the picker opens on it,
// and confirming it raises a name check and a no-address warning, yet the card is saved and one
// sender change is posted.
TEST_F(Settings, ABadCardWithoutAddressesGivesTwoAlertsAndIsStillSaved) {
  Person me;
  me.firstName = "Me";
  const auto meID = book->add(me);
  Person zed;
  zed.firstName = "Zed";
  zed.emails = {"zed@example.org"};
  book->add(zed);
  UserDefaults::standard().setInteger("quarnel_sender_localRecordID", meID);
  screen->chooseContact();
  settle();
  auto* nav = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* list = dynamic_cast<QNAlternatePeoplePickerController*>(nav->topViewController());
  ASSERT_NE(list, nullptr);
  // The list loads its people before its rows can be checked.
  ASSERT_TRUE(env().runUntil([list] { return !list->isLoading(); }));
  EXPECT_EQ(list->title(), "Who Are You?");
  EXPECT_TRUE(list->searchField().isEditing()) << "typing looks the user up";
  ASSERT_TRUE(list->tableView().selectedRow());
  EXPECT_EQ(list->tableView().selectedRow()->row, 0);  // "Me" sorts before "Zed"

  list->tableView().userSelectedRow({0, 0});  // shows "Me" in full first
  settle();
  auto* page = dynamic_cast<QNAlternatePersonViewController*>(nav->topViewController());
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->toolbarItems().size(), 2u);
  EXPECT_EQ(page->toolbarItems()[1].title, "This Is Me!");
  // The second toolbar item confirms the shown person as the own card.
  page->toolbarItems()[1].action();
  settle();
  const auto alerts = alertMessages();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0],
            "Other users will see you as\n\"Me\".\n\nIf this is not what you want, "
            "you may choose another contact or edit the name.");
  EXPECT_TRUE(alerts[1].starts_with("You've selected a contact with no email or phone number"));
  const Contact saved = Contact::initWithPrefsPrefix("quarnel_sender");
  EXPECT_EQ(saved.name, "Me");
  EXPECT_EQ(saved.localRecordID, meID);
  EXPECT_EQ(senderChangeCount, 1);
  // Confirming also dismisses the picker.
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_EQ(QNAlternatePeoplePickerController::picker().get(), list) << "the one shared list";
}

// Offline the page is refused with one alert and nothing presented.
TEST_F(Settings, TheInformationPageNamesTheAccountAndNeedsTheNetwork) {
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  screen->showInfoPage();
  settle();
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_EQ(alertMessages().size(), 1u);

  Reachability::shared().setOverride(Reachability::Status::Reachable);
  // The user name holds a space and an ampersand, which reach the page address percent-encoded as
  // %20 and %26; the alert count staying at 1 shows the second request raised none.
  NetworkClient::storeUsername("100 001&x", "secret");
  screen->showInfoPage();
  auto* nav = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
  ASSERT_NE(nav, nullptr);
  EXPECT_EQ(nav->topViewController()->title(), "Ombrel");
  ASSERT_TRUE(env().runUntil([&] { return !opened.empty(); }));
  EXPECT_TRUE(opened[0].starts_with(
      fmt::format("https://127.0.0.1:{}/info?userID=100%20001%26x&cver=", peer().apiPort())))
      << opened[0];
  EXPECT_EQ(alertMessages().size(), 1u);
}

}  // namespace
}  // namespace qn::test
