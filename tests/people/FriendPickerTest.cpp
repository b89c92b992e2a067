// The friend list over the store: sections follow the activity marks (or trust levels in a
// social list) as rows change, the search ignores case and accents and takes its text
// literally, icons follow their rules, and a picked row reaches the delegate.
#include <gtest/gtest.h>

#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/QNFriendPickerController.h"
#include "Controllers/RingtonesViewController.h"
#include "Operations/CreateAccountOperation.h"
#include "Operations/RegisterContactOperation.h"
#include "PeopleFixture.h"
#include "Social/SocialNetwork.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qn::test {
namespace {

constexpr double kActive = 978307200;  // 2001-01-01 00:00:00 UTC
// One second before kActive; the first test shows that kActive counts as active recently and this
// value does not.
constexpr double kInactive = kActive - 1;

// Records the sender of each pick and then acts on the pick, so the tests can check both the
// sender and the recipient that results.
class RecordingDelegate : public QNContactPickerControllerDelegate {
 public:
  void contactPickerController(ui::ViewController& sender, const Contact& contact) override {
    senders.push_back(&sender);
    // As the main screen does with a friend the service already knows.
    MainAppDelegate::setCurrentRecipient(&contact, true);
  }
  std::vector<ui::ViewController*> senders;
};

// A social network whose answers are fixed strings built from its name. Every instance uses the
// "fb:" external ID prefix and reports a valid session.
class FakeNetwork : public SocialNetwork {
 public:
  explicit FakeNetwork(std::string n) : name_(std::move(n)) {}
  std::string name() const override { return name_; }
  std::string iconImageName() const override { return name_ + ".png"; }
  std::string sharerId() const override { return name_; }
  std::string externalIDPrefix() const override { return "fb:"; }
  bool isSessionValid() const override { return true; }
  std::string authenticationParameters() const override { return "token"; }
  // The download never answers: a refresh stays under way.
  void sendFetchFriendsRequest() override {}
  void inviteContact(const Contact&, const std::optional<std::string>&) override {}
  void checkCredentials() override {}

 private:
  std::string name_;
};

class FriendList : public PeopleFixture {
 protected:
  store::ObjectContext& context() { return *MainAppDelegate::shared().managedObjectContext(); }
  // Inserts a friend without saving it. Callers either save, so that a new list fetches the
  // friend, or call processPendingChanges, so that an open list sees the change. The attached
  // contact carries only the name and user ID.
  QNFriend* add(const std::string& name, std::optional<std::string> userID, double mark,
                int trust = 4, std::optional<std::string> externalID = std::nullopt) {
    auto* f = context().insert<QNFriend>();
    f->setName(name);
    f->setUserID(userID);
    f->setExternalID(externalID);
    f->setTrustLevel(trust);
    f->setVanityPlateUpdated(Date{mark});
    Contact c;
    c.name = name;
    c.userID = userID;
    f->setContact(c);
    return f;
  }
  // Lists each section as "header:rows", with an empty header where none is set, for example
  // "Active Recently:2".
  std::vector<std::string> titles(QNFriendPickerController& list) {
    std::vector<std::string> out;
    auto& table = list.tableView();
    for (int s = 0; s < table.numberOfSections(); ++s)
      out.push_back(table.headerTitle(s).value_or("") + ":" +
                    std::to_string(table.numberOfRows(s)));
    return out;
  }
  // Loading the view makes the list fetch and fill its table, so callers can read rows at once.
  std::shared_ptr<QNFriendPickerController> list(FriendFilter filter = FriendFilter::All) {
    auto l = std::make_shared<QNFriendPickerController>();
    l->filter = filter;
    l->view();
    return l;
  }
  // Why the friends list failed is kept for the process.
  void TearDown() override {
    // Cleared, so a failure recorded in one test cannot change the footer in the next.
    RegisterContactOperation::setFriendsListFailure(std::nullopt);
    PeopleFixture::TearDown();
  }
  // Stores a sender contact with one email address under the sender prefix, which the tests that
  // register the sender rely on.
  static void storeSender() {
    Contact me;
    me.name = "Me";
    me.addresses = std::vector<std::string>{"email:me@example.org"};
    me.setPrefsForPrefix(kSenderPrefix);
  }
};

TEST_F(FriendList, SectionsFollowTheStore) {
  add("Ann", "u1", kActive);
  add("Old", "u2", kInactive);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto l = list();
  // Ann, at kActive, lands in the first section, and Old, one second earlier, lands in the second.
  EXPECT_EQ(titles(*l), (std::vector<std::string>{"Active Recently:1", "Not Active Recently:1"}));

  auto* bo = add("Bo", "u3", kActive);
  // Bo is never saved; processing pending changes is enough for the open list to take him in.
  context().processPendingChanges();
  EXPECT_EQ(titles(*l), (std::vector<std::string>{"Active Recently:2", "Not Active Recently:1"}));
  EXPECT_EQ(l->tableView().cell({0, 0}).text, "Ann");
  add("ava", "u4", kActive);  // by name without regard to case: between "Ann" and "Bo"
  context().processPendingChanges();
  EXPECT_EQ(l->tableView().cell({0, 1}).text, "ava");
  EXPECT_EQ(l->tableView().cell({0, 2}).text, "Bo");
  // Removes ava again, so the first section holds Ann and Bo before the next step.
  context().deleteObject(MainAppDelegate::fetchFriendByUserID("u4", std::nullopt, context()));
  context().processPendingChanges();

  // Bo leaves the first section while Ann, its other row, is deleted in the same batch, so the
  // whole section disappears. inconsistencyCount then checks that the table applied this without
  // row counts that disagree.
  bo->setVanityPlateUpdated(Date{kInactive});
  context().deleteObject(MainAppDelegate::fetchFriendByUserID("u1", std::nullopt, context()));
  context().processPendingChanges();
  EXPECT_EQ(titles(*l), (std::vector<std::string>{"Not Active Recently:2"}));
  EXPECT_EQ(l->tableView().inconsistencyCount(), 0);
}

TEST_F(FriendList, SearchIgnoresCaseAndAccentsAndTakesTextLiterally) {
  add("élodie", "u1", kActive);
  add("Bob 100%", "u2", kActive, 4, "twitter:@bob_x");
  add("Carl", "u3", kActive);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto l = list();
  struct Case {
    const char* text;
    std::vector<std::string> found;
  };
  for (const Case& c :
       {Case{"ÉLO", {"élodie"}}, Case{"BOB_", {"Bob 100%"}}, Case{"%", {"Bob 100%"}},
        Case{"_", {"Bob 100%"}}, Case{"'", {}}, Case{"x", {"Bob 100%"}}}) {
    l->filterContentForSearchText(c.text);
    std::vector<std::string> names;
    for (auto* f : l->fetchedResultsController()->fetchedObjects()) names.push_back(*f->name());
    EXPECT_EQ(names, c.found) << c.text;
  }
  // A search that finds no one says so, and no more; ending the search brings every row back.
  auto footerText = [&]() -> std::string {
    const auto& footer = l->tableView().tableFooterView();
    auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("noMatches")) : nullptr;
    return text ? text->text() : "";
  };
  // A search with no match shows the "No results" footer, and a search with matches removes it
  // again.
  l->filterContentForSearchText("zzz");
  EXPECT_EQ(footerText(), "No results");
  l->filterContentForSearchText("car");
  EXPECT_EQ(l->tableView().tableFooterView(), nullptr);
  // Ending the search restores all three rows and leaves no footer.
  l->searchDidEnd();
  EXPECT_EQ(l->fetchedResultsController()->fetchedObjects().size(), 3u);
  EXPECT_EQ(l->tableView().tableFooterView(), nullptr);
}

TEST_F(FriendList, IconsFollowTheirRulesInOrder) {
  auto l = list();
  struct Case {
    const char* userID;
    const char* externalID;
    int trust;
    const char* image;
    const char* detail;
  };
  // The first two cases show that a user ID starting with "*" wins over an "fb:" external ID, and
  // that the user's own ID gets its own icon. Otherwise an "fb:" or "twitter:" external ID picks
  // that network's icon, with the handle after "twitter:" as the detail text. The trust level
  // decides last: 7 shows trust4.png and -1 shows no image.
  const Case cases[] = {
      {"*g1", "fb:1", 4, "trustgroup.png", ""},
      {"100001", nullptr, 4, "trustme.png", ""},
      {"u1", "fb:9", 2, "fb_icon.png", ""},
      {"u2", "twitter:@ann", 2, "twitter_icon.png", "@ann"},
      {"u3", nullptr, 7, "trust4.png", ""},
      {"u4", nullptr, -1, "", ""},
  };
  for (const auto& c : cases) {
    auto* f = add("X", std::string(c.userID), kActive, c.trust,
                  c.externalID ? std::optional<std::string>(c.externalID) : std::nullopt);
    // These friends are never saved; the cell is built from the object alone.
    auto cell = l->cellForFriend(*f);
    EXPECT_EQ(cell.imageName, c.image) << c.userID;
    EXPECT_EQ(cell.detailText, c.detail) << c.userID;
  }
  // A social list's sections are named by trust level, and 7 and 4 get different names.
  EXPECT_EQ(QNFriendPickerController::sectionNameForTrustLevel(7), "Friends");
  EXPECT_EQ(QNFriendPickerController::sectionNameForTrustLevel(4), "Friends With Ombrel");
}

TEST_F(FriendList, PickingAFriendSetsTheRecipientThroughTheDelegate) {
  add("Ann", "u1", kActive);
  add("Ben", "u2", kActive, 3);  // not a service friend: filtered out
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto delegate = std::make_shared<RecordingDelegate>();
  auto l = list(FriendFilter::ServiceFriends);
  l->contactPickerDelegate = delegate;
  // Only Ann passes the service-friends filter, so she is row 0 of section 0.
  ASSERT_EQ(l->tableView().numberOfRows(0), 1);
  l->tableView().userSelectedRow({0, 0});
  ASSERT_EQ(delegate->senders.size(), 1u);
  // The sender is the list itself, since no picker holds it here.
  EXPECT_EQ(delegate->senders[0], l.get());
  EXPECT_EQ(currentRecipient().userID, "u1");
  // One pick changes the recipient exactly once.
  EXPECT_EQ(recipientChangeCount, 1);
}

TEST_F(FriendList, TheFooterWaitsForTheListThenSaysWhenThereIsNoOneButTheUser) {
  auto l = list(FriendFilter::ServiceFriends);
  // A footer of the list's own, shown when the list has no friend to show.
  l->noFriendsView = std::make_shared<ui::View>();
  auto helpText = [&]() -> std::string {
    const auto& footer = l->tableView().tableFooterView();
    auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("helpText")) : nullptr;
    return text ? text->text() : "";
  };
  // Before any download has finished, the footer shows the wait text.
  l->refreshData();
  EXPECT_EQ(helpText(), "Please wait for Friends List to load.");
  // The first download is in, and names no one.
  UserDefaults::standard().setString(kFetchContactsTimestampKey, "0");
  // The notification makes the list look again, and with the download in it swaps the wait text
  // for its own no-friends footer.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelFriendsMayHaveChanged));
  EXPECT_EQ(l->tableView().tableFooterView(), l->noFriendsView);
  add("Me", "100001", kActive);  // the user's own row is no friend
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  l->refreshData();
  EXPECT_EQ(l->tableView().tableFooterView(), l->noFriendsView);
  add("Ann", "u1", kActive);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  l->refreshData();
  EXPECT_EQ(l->tableView().tableFooterView(), nullptr) << "not under a listed friend";
  l->filterContentForSearchText("zzz");
  ASSERT_NE(l->tableView().tableFooterView(), nullptr);
  EXPECT_NE(l->tableView().tableFooterView()->find("noMatches"), nullptr)
      << "an empty search says only that";
  l->searchDidEnd();
  EXPECT_EQ(l->tableView().tableFooterView(), nullptr);

  // A list without a footer of its own says it in words.
  auto plain = list(FriendFilter::ServiceFriends);
  EXPECT_EQ(plain->tableView().tableFooterView(), nullptr);
  // Ann sorts before "Me", so row 0 is hers. With only the user's own row left, this list falls
  // back to the text footer.
  plain->tableView().userDeletedRow({0, 0});  // Ann goes; the user's own row stays
  ASSERT_NE(plain->tableView().tableFooterView(), nullptr);
  auto* text = dynamic_cast<ui::Label*>(plain->tableView().tableFooterView()->find("helpText"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QNFriendPickerController::noFriendsText());
}

// A list that never came says why, in place of the wait text, and offers to ask again.
TEST_F(FriendList, AFailedLoadSaysWhyAndTryAgainLoadsIt) {
  UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  storeSender();
  // As the launched application does: a changed sender is registered again.
  ObserverSet observers;
  observers.add(std::string(kQuarnelSenderChanged),
                [](const Notification&) { MainAppDelegate::shared().registerSender(); });
  auto l = list(FriendFilter::ServiceFriends);
  auto helpText = [&]() -> std::string {
    const auto& footer = l->tableView().tableFooterView();
    auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("helpText")) : nullptr;
    return text ? text->text() : "";
  };
  auto tryAgain = [&]() -> ui::Button* {
    const auto& footer = l->tableView().tableFooterView();
    return footer ? dynamic_cast<ui::Button*>(footer->find("friendsTryAgain")) : nullptr;
  };
  EXPECT_EQ(helpText(), "Please wait for Friends List to load.");
  EXPECT_EQ(tryAgain(), nullptr) << "nothing has failed yet";

  struct Row {
    const char* name;
    peer::Fault fault;
    const char* reason;
  };
  // Each fault gives its own reason in the footer text, and with it an enabled Try Again button.
  const Row rows[] = {
      {"an error", peer::Fault::status(500), "the Ombrel server answered with error 500."},
      {"no answer", peer::Fault::drop(), "the Ombrel server did not answer."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // A standing fault makes every contacts request fail the same way until the faults are
    // cleared.
    peer().faults().setStanding("ptt/GetContacts", r.fault);
    MainAppDelegate::shared().registerSender();
    const std::string expected = std::string("The Friends List could not be loaded: ") + r.reason +
                                 "\n\nPress Try Again to load it again.";
    // The failure arrives asynchronously, so the loop runs until the footer text matches.
    ASSERT_TRUE(env().runUntil([&] { return helpText() == expected; })) << helpText();
    ASSERT_NE(tryAgain(), nullptr);
    EXPECT_TRUE(tryAgain()->isEnabled());
    // Cleared, so the next row's fault is the only one in effect and the later Try Again can
    // succeed.
    peer().faults().clear();
  }

  // Offline, it says so whatever failed last.
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  // Posting the notification after the override lets the list see the new state; the offline text
  // replaces whatever reason came last.
  NotificationCenter::defaultCenter().post(std::string(kReachabilityChangedNotification));
  EXPECT_NE(helpText().find("this computer is not connected to the Internet."), std::string::npos);
  // Restored, again with the notification, so that Try Again below runs online.
  Reachability::shared().setOverride(Reachability::Status::Reachable);
  NotificationCenter::defaultCenter().post(std::string(kReachabilityChangedNotification));

  // Try Again waits for its outcome, here the list, which names no one but the user.
  tryAgain()->tap();
  ASSERT_NE(tryAgain(), nullptr);
  EXPECT_FALSE(tryAgain()->isEnabled());
  EXPECT_EQ(tryAgain()->currentTitle(), "Loading\u2026");
  ASSERT_TRUE(
      env().runUntil([&] { return helpText() == QNFriendPickerController::noFriendsText(); }));
  // Once the list arrives, the button is gone and the recorded failure is cleared.
  EXPECT_EQ(tryAgain(), nullptr);
  EXPECT_TRUE(env().runUntil(
      [] { return RegisterContactOperation::friendsListFailure() == std::nullopt; }));
}

// With no account, no friends list can come: the account creation's failure is the reason,
// on the Friends tab and on the alert tones screen, which lists the same friends.
TEST_F(FriendList, WithoutAnAccountTheListsSayWhyTheyStayEmpty) {
  UserDefaults::standard().setBool(kTermsAcceptedKey, true);
  storeSender();
  // After the account is erased there is no username, so no friends list can be requested until an
  // account exists.
  MainAppDelegate::eraseAccount(NetworkClient::username());
  ASSERT_FALSE(NetworkClient::username());
  auto friends = list(FriendFilter::ServiceFriends);
  // The alert tones screen lists the same friends and must show the same reason.
  auto tones = std::make_shared<RingtonesViewController>();
  tones->view();
  auto helpText = [](QNFriendPickerController& l) -> std::string {
    const auto& footer = l.tableView().tableFooterView();
    auto* text = footer ? dynamic_cast<ui::Label*>(footer->find("helpText")) : nullptr;
    return text ? text->text() : "";
  };
  EXPECT_EQ(helpText(*friends), "Please wait for Friends List to load.");

  // Dropping account creation is the failure both footers report, in the same words as a dropped
  // contacts request.
  peer().faults().setStanding("public/CreateAccount", peer::Fault::drop());
  auto create = std::make_shared<CreateAccountOperation>();
  networkOpQueue().addOperation(create);
  const std::string expected =
      "The Friends List could not be loaded: the Ombrel server did not answer.\n\n"
      "Press Try Again to load it again.";
  ASSERT_TRUE(env().runUntil([&] { return helpText(*friends) == expected; })) << helpText(*friends);
  EXPECT_EQ(helpText(*tones), expected);

  // The service answers again: the account is made, and its list comes.
  peer().faults().clear();
  // With the fault gone, registering the sender again makes the account and then loads the list.
  MainAppDelegate::shared().registerSender();
  ASSERT_TRUE(env().runUntil([&] {
    // Each poll lets a second pass, so the queued account and list operations can run.
    settle(std::chrono::milliseconds(1000));
    return helpText(*friends) == QNFriendPickerController::noFriendsText();
  })) << helpText(*friends);
  EXPECT_TRUE(NetworkClient::username());
  EXPECT_TRUE(env().runUntil(
      [] { return RegisterContactOperation::friendsListFailure() == std::nullopt; }));
}

TEST_F(FriendList, SwipeDeleteIsLocalOnly) {
  add("Ann", "u1", kActive);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  auto l = list(FriendFilter::ServiceFriends);
  l->tableView().userDeletedRow({0, 0});
  EXPECT_EQ(MainAppDelegate::fetchFriendByUserID("u1", std::nullopt, context()), nullptr);
  // No request reaches the peer: the delete only removes the local row.
  EXPECT_EQ(peer().requests().entries().size(), 0u);  // local only
}

TEST_F(FriendList, RefreshButtonFollowsOnlyItsOwnNetwork) {
  auto facebook = std::make_shared<FakeNetwork>("Facebook");
  auto twitter = std::make_shared<FakeNetwork>("Twitter");
  // Both networks are registered, but the list is bound to Facebook alone.
  SocialNetwork::setNetworks(facebook, twitter);
  auto l = std::make_shared<QNFriendPickerController>();
  l->filter = FriendFilter::Facebook;
  l->socialNetwork = facebook.get();
  l->view();
  ASSERT_TRUE(l->navigationItem().right);
  EXPECT_EQ(l->navigationItem().right->system, ui::BarButtonItem::System::Refresh);
  // A refresh of the other network leaves this list's button alone.
  twitter->refresh();
  EXPECT_FALSE(l->navigationItem().right->showsSpinner);
  facebook->refresh();
  // The fake fetch never answers, so the refresh stays under way, with the button spinning and
  // disabled.
  EXPECT_TRUE(l->navigationItem().right->showsSpinner);
  EXPECT_FALSE(l->navigationItem().right->enabled);
  // Unregistered, so the fakes do not reach later tests.
  SocialNetwork::setNetworks(nullptr, nullptr);
}

}  // namespace
}  // namespace qn::test
