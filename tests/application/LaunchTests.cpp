// Start-up: first-run defaults, the account restore from the keychain, the deferred second
// stage while the store migrates, and the interrupted-upload alert.
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "Application/LaunchInterfaces.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainTabBarController.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNGroup.h"
#include "Classes/QNMessage.h"
#include "LaunchFixture.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "platform/ui/Window.h"

namespace qn {
namespace {

using test::LaunchFixture;

UserDefaults& defaults() {
  return UserDefaults::standard();
}

class LaunchTest : public LaunchFixture {};

// The first launch writes privacy level 3, turns playback mode on, sets the defaults_set flag and
// copies the last fetch timestamp into the initial one. A second launch keeps the user's later
// changes.
TEST_F(LaunchTest, FirstRunDefaultsThenASecondLaunchKeepsChanges) {
  // Set before the first launch so that the launch has a last timestamp to copy into
  // quarnel_fetch_msg_initial_timestamp.
  defaults().setString("quarnel_fetch_msg_last_timestamp", "1700000000123");
  EXPECT_TRUE(delegate().didFinishLaunchingWithOptions({}));
  EXPECT_TRUE(delegate().initialized);
  EXPECT_EQ(defaults().integerForKey("quarnel_privacy_level"), 3);
  EXPECT_TRUE(defaults().boolForKey("quarnel_playback_mode"));
  EXPECT_TRUE(defaults().boolForKey("quarnel_defaults_set"));
  EXPECT_EQ(defaults().stringForKey("quarnel_fetch_msg_initial_timestamp"), "1700000000123");

  defaults().setInteger("quarnel_privacy_level", 1);
  defaults().setBool("quarnel_playback_mode", false);
  defaults().removeObjectForKey("quarnel_fetch_msg_last_timestamp");
  // Released between the two launches, as the fixture does before each test, so the second call
  // starts again from no store.
  delegate().releaseStore();
  EXPECT_TRUE(delegate().didFinishLaunchingWithOptions({}));
  EXPECT_EQ(defaults().integerForKey("quarnel_privacy_level"), 1);
  EXPECT_FALSE(defaults().boolForKey("quarnel_playback_mode"));
  EXPECT_FALSE(defaults().objectForKey("quarnel_fetch_msg_initial_timestamp"))
      << "removed when there is no last timestamp";
}

// With no account stored, the URL reaches handleOpenURL before any first-run default is written.
// Exactly one account-creation operation is queued, and the launch reports false even though the
// handler returns true.
TEST_F(LaunchTest, LaunchWithoutAccountQueuesAccountCreationAndAURLAnswersNo) {
  std::vector<std::string> handled;
  // A fresh set replaces the fixture's counting collaborators for this test, with a local counter
  // instead of calls(). The fixture's destructor empties it afterwards.
  auto c = MainAppDelegate::Collaborators{};
  c.handleOpenURL = [&](const std::string& url) {
    // Handled before the first-run defaults are written.
    EXPECT_FALSE(defaults().boolForKey("quarnel_defaults_set"));
    handled.push_back(url);
    return true;
  };
  std::atomic<int> created{0};
  c.makeCreateAccountOperation = [&]() -> std::shared_ptr<Operation> {
    ++created;
    return std::make_shared<BlockOperation>([] {});
  };
  MainAppDelegate::shared().setCollaborators(c);
  LaunchOptions options;
  options.url = "ombrel://invite?code=abc";
  EXPECT_FALSE(delegate().didFinishLaunchingWithOptions(options));
  EXPECT_EQ(handled, std::vector<std::string>{"ombrel://invite?code=abc"});
  EXPECT_EQ(created, 1);
}

// A keychain whose every read fails (a locked or broken secret store).
class FailingKeychain : public Keychain {
 public:
  // Every call reports Failed. find also returns no value, so nothing stored anywhere can be read
  // through it.
  Result find(std::string_view, std::string_view) override { return {Failed, std::nullopt}; }
  int store(std::string_view, std::string_view, std::string_view) override { return Failed; }
  int remove(std::string_view, std::string_view) override { return Failed; }
};

using Restore = MainAppDelegate::AccountRestore;

// Counts the alerts whose message contains the text anywhere. The match is a case-sensitive
// substring search, so "new account" also matches "Make a new account?".
std::size_t alertsSaying(const std::vector<Alert>& alerts, std::string_view text) {
  return std::count_if(alerts.begin(), alerts.end(),
                       [&](const Alert& a) { return a.message.find(text) != std::string::npos; });
}

// Table of setDefaultUsername outcomes. Each row fills the defaults file and a keychain file, then
// checks the Restore answer, what NetworkClient holds, whether a question was asked, and what was
// stored again.
TEST_F(LaunchTest, SetDefaultUsernameTable) {
  // The keychain keeps the name under the account "quarnel_username__" and the password under the
  // name "ann". groupsQueued is the number of group fetches queued, and it is nonzero exactly when
  // the account was written back.
  struct Row {
    const char* name;
    std::optional<std::string> defaultsName, defaultsPassword;
    std::optional<std::string> keychainName, keychainPassword;  // entries, for account "ann"
    bool keychainFails;
    Restore answer;
    std::optional<std::string> nameAfter, passwordAfter;
    int groupsQueued;
    bool asks;  // whether to make a new account: nothing is erased before the answer
  };
  // Short aliases so that each table row fits on one line.
  const auto complete = Restore::Complete, none = Restore::None;
  const auto waits = Restore::WaitingForKeychain, missing = Restore::PasswordMissing;
  // clang-format off
  const Row rows[] = {
      {"complete account", "ann", {}, "ann", "pw", false, complete, "ann", "pw", 0, false},
      {"defaults wiped, keychain intact", {}, {}, "ann", "pw", false, complete, "ann", "pw", 1, false},
      {"restored name, its own password", {}, "stale", "ann", "pw", false, complete, "ann", "pw", 1, false},
      {"keychain lost the password", "ann", "pw", {}, {}, false, complete, "ann", "pw", 1, false},
      {"no account anywhere", {}, {}, {}, {}, false, none, {}, {}, 0, false},
      {"name without a password", "ann", {}, "ann", {}, false, missing, "ann", {}, 0, true},
      // A keychain that fails may hold the account: nothing is erased and none is made.
      {"keychain failing, nothing in the defaults", {}, {}, "ann", "pw", true, waits, {}, {}, 0, false},
      {"keychain failing, name only", "ann", {}, "ann", "pw", true, waits, "ann", {}, 0, false},
      {"keychain failing, password in the defaults", "ann", "pw", "ann", "pw", true, complete, "ann", "pw", 0, false},
  };
  // clang-format on

  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared first, so one row's name or password cannot leak into the next row.
    defaults().update([&](Dictionary& v) {
      v.clear();
      if (r.defaultsName) v["quarnel_username"] = Value(*r.defaultsName);
      if (r.defaultsPassword) v["quarnel_password"] = Value(*r.defaultsPassword);
    });
    // One file per row, named after the row so that it starts empty. It is filled even for failing
    // rows, so the checks below can still read it directly.
    auto file = std::make_shared<FileKeychain>(env.dir() / (std::string(r.name) + ".keychain"));
    if (r.keychainName) file->store("com.quarnel.account", "quarnel_username__", *r.keychainName);
    if (r.keychainPassword) file->store("com.quarnel.account", "ann", *r.keychainPassword);
    // The file holds the account, but the delegate only sees the failing keychain. This is how a
    // present but unreadable account is modelled.
    if (r.keychainFails)
      Keychain::setShared(std::make_shared<FailingKeychain>());
    else
      Keychain::setShared(file);
    // Baselines, because the fixture's counters and the alert history keep growing across rows.
    const int groupsBefore = calls().getGroups;
    const auto alertsBefore = env.alerts().history().size();
    // Set in every row so the check after the answers can show that no row erases it, including
    // the row that asks about a new account.
    defaults().setString("quarnel_fetch_msg_last_timestamp", "1234");

    EXPECT_EQ(delegate().setDefaultUsername(), r.answer);
    // The delegate waits for the keychain exactly when the answer is WaitingForKeychain.
    EXPECT_EQ(delegate().waitsForKeychain(), r.answer == waits);
    EXPECT_EQ(NetworkClient::username(), r.nameAfter);
    const std::vector<Alert> shown(env.alerts().history().begin() + alertsBefore,
                                   env.alerts().history().end());
    // Only the row with a name but no password anywhere asks this question, once.
    EXPECT_EQ(alertsSaying(shown, "Make a new account?"), r.asks ? 1u : 0u);
    EXPECT_EQ(delegate().passwordMissing(), r.answer == missing);
    while (env.alerts().answer(0)) env.loop().runPending();
    // The loop above answered every open alert with button 0 and ran the queued work, yet the
    // timestamp remains: declining erases nothing.
    EXPECT_TRUE(defaults().objectForKey("quarnel_fetch_msg_last_timestamp").has_value());
    // When nothing was written back, the keychain's name entry is exactly what the row put there.
    if (!r.groupsQueued)
      EXPECT_EQ(file->find("com.quarnel.account", "quarnel_username__").value, r.keychainName);
    EXPECT_EQ(NetworkClient::password(), r.passwordAfter);
    // True only when waiting and a name is known. For example, "keychain failing, name only" gives
    // true, but "keychain failing, nothing in the defaults" waits with no name and gives false.
    EXPECT_EQ(NetworkClient::passwordUnreadable(), r.answer == waits && r.nameAfter);
    EXPECT_EQ(calls().getGroups - groupsBefore, r.groupsQueued);
    // For example, "keychain lost the password": the defaults held ann/pw and the keychain was
    // empty, so both entries are written and quarnel_password leaves the defaults.
    if (r.groupsQueued) {
      // Stored again: both keychain entries, and no password left in the defaults file.
      EXPECT_EQ(file->find("com.quarnel.account", "quarnel_username__").value, r.nameAfter);
      EXPECT_EQ(file->find("com.quarnel.account", "ann").value, r.passwordAfter);
      EXPECT_FALSE(defaults().objectForKey("quarnel_password"));
    }
  }
}

// A keychain that cannot be read now (a Secret Service that answers with errors, one that is
// not running, a keychain file that cannot be read) keeps the account: no new account, the
// user told once, and the account restored when the application becomes active again with
// the keychain back.
TEST_F(LaunchTest, AnUnreadableKeychainKeepsTheAccountAndIsTriedAgainOnActivation) {
  // broken builds the unreadable keychain inside the test directory. says is the part of the alert
  // that names the reason.
  struct Row {
    const char* name;
    std::function<std::shared_ptr<Keychain>(const std::filesystem::path& dir)> broken;
    const char* says;  // what the alert gives as the reason
  };
  const Row rows[] = {
      {"Secret Service error", [](auto&) { return std::make_shared<FailingKeychain>(); },
       ": the keychain cannot be read."},
      {"Secret Service not running", [](auto&) { return std::make_shared<UnavailableKeychain>(); },
       ": the keyring is not running."},
      {"keychain file unreadable",
       [](const std::filesystem::path& dir) {
         // A plist cut off mid-element, so FileKeychain finds the file present but cannot parse
         // it.
         std::ofstream(dir / "broken.keychain") << "<plist><dict><key>truncated";
         return std::make_shared<FileKeychain>(dir / "broken.keychain");
       },
       "broken.keychain is damaged."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Released at the start of each row, so every row's didFinishLaunchingWithOptions is a fresh
    // launch.
    delegate().releaseStore();
    defaults().update([](Dictionary& v) {
      v.clear();
      v["quarnel_username"] = Value(std::string("ann"));
    });
    // A working keychain holding the whole account. It is prepared now but shared only after the
    // broken one has been tried.
    auto good = std::make_shared<FileKeychain>(env.dir() / (std::string(r.name) + ".keychain"));
    good->store("com.quarnel.account", "quarnel_username__", "ann");
    good->store("com.quarnel.account", "ann", "pw");
    Keychain::setShared(r.broken(env.dir()));
    const int createdBefore = calls().createAccount;
    const auto alertsBefore = env.alerts().history().size();
    // Only the alerts raised since this row began.
    auto shown = [&] {
      return std::vector<Alert>(env.alerts().history().begin() + alertsBefore,
                                env.alerts().history().end());
    };

    // One launch and two activations. The single alert checked below shows that retrying on each
    // activation does not repeat the message.
    delegate().didFinishLaunchingWithOptions({});
    delegate().applicationDidBecomeActive();
    delegate().applicationDidBecomeActive();
    EXPECT_TRUE(delegate().waitsForKeychain());
    EXPECT_EQ(NetworkClient::username(), "ann");
    EXPECT_TRUE(NetworkClient::passwordUnreadable());
    EXPECT_EQ(calls().createAccount, createdBefore);
    EXPECT_EQ(alertsSaying(shown(), r.says), 1u) << "told once";
    EXPECT_EQ(alertsSaying(shown(), "new account"), 0u);

    // With the readable keychain back, the next activation restores the password. No account is
    // made and no further alert is raised.
    Keychain::setShared(good);
    delegate().applicationDidBecomeActive();
    EXPECT_FALSE(delegate().waitsForKeychain());
    EXPECT_EQ(NetworkClient::password(), "pw");
    EXPECT_EQ(calls().createAccount, createdBefore);
    EXPECT_EQ(alertsSaying(shown(), r.says), 1u);
  }
}

// A damaged defaults file is set aside: the user is told once, on the launch that set it aside,
// where it went; the account comes back from the keychain and the set-up runs again.
TEST_F(LaunchTest, DamagedDefaultsAreSetAsideAndSaidOnce) {
  // A defaults file cut off mid-string, so it cannot be parsed while the keychain still holds the
  // whole account.
  const auto file = Config::shared().configDir() / "defaults.plist";
  std::ofstream(file) << "<plist><dict><key>quarnel_username</key><string>ann";
  UserDefaults::standard().load();  // as a new process first reads them
  Keychain::shared().store("com.quarnel.account", "quarnel_username__", "ann");
  Keychain::shared().store("com.quarnel.account", "ann", "pw");

  delegate().didFinishLaunchingWithOptions({});
  env.loop().runPending();
  // The damaged file is renamed by appending ".unreadable", and the alert names that full path
  // followed by a comma.
  const std::string aside = file.string() + ".unreadable";
  EXPECT_EQ(alertsSaying(env.alerts().history(), "set aside as " + aside + ","), 1u);
  EXPECT_TRUE(std::filesystem::exists(aside));
  EXPECT_EQ(NetworkClient::username(), "ann");
  EXPECT_EQ(NetworkClient::password(), "pw");
  // The set-up wizard runs once, because the defaults it would have left behind went with the
  // damaged file.
  EXPECT_EQ(calls().wizard, 1);

  delegate().releaseStore();
  UserDefaults::standard().load();  // the next start
  // A second start with the set-aside file still present. The count over the whole history stays
  // at 1, so this launch raises no alert about it.
  delegate().didFinishLaunchingWithOptions({});
  env.loop().runPending();
  EXPECT_EQ(alertsSaying(env.alerts().history(), "set aside"), 1u) << "said once";
  EXPECT_TRUE(std::filesystem::exists(aside)) << "kept for the user";
}

// A keychain that answers but has lost the password (its file deleted, say) may be put back:
// nothing is erased and no account is made by itself. The desktop asks once, opening on
// Cancel, which keeps the name, so the keychain put back restores the account; the command
// line never asks.
TEST_F(LaunchTest, AMissingPasswordErasesNothingUntilTheUserSaysSo) {
  // answer is the button index to press, or none when no question is expected. kept says whether
  // the name survives.
  struct Row {
    const char* name;
    bool asks;
    std::optional<int> answer;  // the button pressed
    bool kept;
  };
  const Row rows[] = {
      {"desktop, Cancel", true, 0, true},
      {"desktop, New Account", true, 1, false},
      {"command line", false, std::nullopt, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    delegate().releaseStore();
    // True models the desktop, which asks; false models the command line, which never asks. It is
    // restored to true at the end because the delegate is shared.
    delegate().setAsksForNewAccount(r.asks);
    defaults().update([](Dictionary& v) {
      v.clear();
      v["quarnel_username"] = Value(std::string("ann"));
      v["quarnel_fetch_msg_last_timestamp"] = Value(std::string("1234"));
    });
    // Only the name entry is stored, so the password cannot be found anywhere.
    auto keychain = std::make_shared<FileKeychain>(env.dir() / (std::string(r.name) + ".keychain"));
    keychain->store("com.quarnel.account", "quarnel_username__", "ann");
    Keychain::setShared(keychain);
    const int createdBefore = calls().createAccount;

    delegate().didFinishLaunchingWithOptions({});
    env.loop().runPending();
    EXPECT_EQ(calls().createAccount, createdBefore);
    EXPECT_EQ(NetworkClient::username(), "ann");
    // ASSERT, so that a row without the expected question stops before front() reads an empty
    // list.
    ASSERT_EQ(env.alerts().open().size(), r.answer ? 1u : 0u);
    if (r.answer) {
      const Alert& question = env.alerts().open().front();
      EXPECT_EQ(question.buttons, (std::vector<std::string>{"Cancel", "New Account"}));
      EXPECT_EQ(question.cancelButtonIndex, 0);
      EXPECT_NE(question.message.find("could not be found"), std::string::npos);
      ASSERT_TRUE(env.alerts().answer(*r.answer));
      env.loop().runPending();
    }
    EXPECT_EQ(NetworkClient::username().has_value(), r.kept);
    // Only New Account, index 1, queues an account creation. Cancel and the command line queue
    // none.
    EXPECT_EQ(calls().createAccount - createdBefore, r.kept ? 0 : 1);
    if (!r.kept) continue;
    EXPECT_EQ(keychain->find("com.quarnel.account", "quarnel_username__").value, "ann");
    EXPECT_EQ(defaults().stringForKey("quarnel_fetch_msg_last_timestamp"), "1234");
    // The password is still missing here. This activation must not ask a second time.
    delegate().applicationDidBecomeActive();
    EXPECT_TRUE(env.alerts().open().empty()) << "asked once";
    // The keychain put back: the account is whole again at the next activation.
    keychain->store("com.quarnel.account", "ann", "pw");
    // With the password now under "ann", this activation completes the account with no new account
    // made.
    delegate().applicationDidBecomeActive();
    EXPECT_FALSE(delegate().passwordMissing());
    EXPECT_EQ(NetworkClient::password(), "pw");
    EXPECT_EQ(calls().createAccount, createdBefore);
  }
  delegate().setAsksForNewAccount(true);
}

// The coordinator exists only when the launch has an audio backend. It goes away both with
// releaseStore and when the backend is removed.
TEST_F(LaunchTest, TheSecondStageMakesTheCoordinatorOnTheInstalledDevices) {
  delegate().setAudioBackend(nullptr);
  delegate().didFinishLaunchingWithOptions({});
  EXPECT_EQ(delegate().messageAudioController(), nullptr) << "no devices, no coordinator";

  delegate().setAudioBackend(std::make_shared<platform::audio::VirtualAudioBackend>(env.loop()));
  // Released so that the next call relaunches, this time with devices present.
  delegate().releaseStore();
  delegate().didFinishLaunchingWithOptions({});
  EXPECT_NE(delegate().messageAudioController(), nullptr);
  delegate().releaseStore();
  EXPECT_EQ(delegate().messageAudioController(), nullptr) << "it went with the main context";
  delegate().didFinishLaunchingWithOptions({});
  delegate().setAudioBackend(nullptr);
  EXPECT_EQ(delegate().messageAudioController(), nullptr) << "it went with its devices";
}

TEST_F(LaunchTest, ARestoreWithoutABackupLeavesScreensTheirContextAndTheCoordinator) {
  delegate().setAudioBackend(std::make_shared<platform::audio::VirtualAudioBackend>(env.loop()));
  delegate().didFinishLaunchingWithOptions({});
  ASSERT_TRUE(delegate().messageAudioController());
  auto* context = delegate().managedObjectContext();
  // The unsaved insert marks this exact context. A replaced context would not report these
  // changes.
  context->insert<QNGroup>();  // unsaved: only this very context knows it

  EXPECT_FALSE(delegate().restoreDatabase());
  EXPECT_EQ(delegate().managedObjectContext(), context);
  EXPECT_TRUE(context->hasChanges()) << "the context the screens hold is still the live one";
  EXPECT_TRUE(delegate().messageAudioController()) << "recording and playback still work";
  // The backend is removed again so later tests start with none.
  delegate().setAudioBackend(nullptr);
}

// Opens the file, creating it if it is absent, and runs the SQL. A failed open returns from this
// helper only, as gtest fatal assertions do in void helpers.
void execSql(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST_F(LaunchTest, PendingMigrationShowsTheLoadingViewAndFinishesOneTurnLater) {
  // A hand-written table in the store file ahead of launch. The delegate then finds a migration
  // pending and takes the deferred path checked below.
  execSql(MainAppDelegate::storeFile(),
          "CREATE TABLE Conversation (pk INTEGER PRIMARY KEY, version INTEGER NOT NULL DEFAULT 1,"
          " name TEXT, userID TEXT);");
  // A leftover from an interrupted earlier migration. The launch must delete it before the second
  // stage starts.
  const auto leftover = MainAppDelegate::applicationDocumentsDirectory() / "Ombrel.sqlite.new";
  std::ofstream(leftover) << "partial";

  // The launch returns true but defers the second stage. Meanwhile the window is visible and holds
  // only the loading view, with no tab bar yet.
  EXPECT_TRUE(delegate().didFinishLaunchingWithOptions({}));
  EXPECT_FALSE(delegate().initialized) << "the second stage waits for the next turn";
  ASSERT_TRUE(delegate().window());
  EXPECT_TRUE(delegate().window()->isVisible());
  EXPECT_EQ(delegate().window()->subviews().size(), 1u) << "the loading view";
  EXPECT_FALSE(delegate().tabBarController());
  EXPECT_FALSE(std::filesystem::exists(leftover));

  // One turn of the loop runs the deferred stage. After it the delegate is initialized, the tab
  // bar exists and no migration is pending.
  env.loop().runPending();
  EXPECT_TRUE(delegate().initialized);
  EXPECT_TRUE(delegate().tabBarController());
  EXPECT_FALSE(delegate().doesStoreRequireMigration());
}

TEST_F(LaunchTest, TheBadgeIsDrawnOnTheConversationsTab) {
  // Conversations come first, so its tab at index 0 is the one that must carry the badge.
  setTabControllerBuilder([] {
    auto tabs = std::make_shared<MainTabBarController>();
    auto conversations = std::make_shared<ui::ViewController>();
    conversations->setTabBarItem({.title = "Talk"});
    tabs->setViewControllers({conversations, std::make_shared<ui::ViewController>()});
    return tabs;
  });
  // Set before launch. Becoming active then copies it onto the first tab as "2".
  Application::shared().setIconBadgeNumber(2);
  ASSERT_TRUE(delegate().didFinishLaunchingWithOptions({}));
  delegate().applicationDidBecomeActive();
  auto badgeOnTab = [&] { return delegate().tabBarController()->tabBar().items().at(0).badge; };
  EXPECT_EQ(badgeOnTab(), "2") << "becoming active shows the application's badge";
  // A message heard: the main screen lowers the badge.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelBadgeCountUpdated), 1);
  EXPECT_EQ(badgeOnTab(), "1");
  EXPECT_EQ(Application::shared().iconBadgeNumber(), 1);
  // A count of 0 clears the tab's badge to none instead of showing "0". The second tab never gets
  // one.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelBadgeCountUpdated), 0);
  EXPECT_EQ(badgeOnTab(), std::nullopt);
  EXPECT_EQ(delegate().tabBarController()->tabBar().items().at(1).badge, std::nullopt);
  // With the builder removed, loadTabController falls back to the plain screens, which have five
  // tabs.
  setTabControllerBuilder(nullptr);
  auto plain = loadTabController();
  ASSERT_TRUE(plain) << "without a builder of its own the launch has the plain screens";
  EXPECT_EQ(plain->tabBar().items().size(), 5u);
}

TEST_F(LaunchTest, TheBadgesFollowEveryChangeOfTheUnplayedMessages) {
  setTabControllerBuilder([] {
    auto tabs = std::make_shared<MainTabBarController>();
    tabs->setViewControllers(
        {std::make_shared<ui::ViewController>(), std::make_shared<ui::ViewController>()});
    return tabs;
  });
  Application::shared().setIconBadgeNumber(0);
  std::vector<int> shown;  // what the window title is told
  // Records every value the application passes on, so the final check can see the whole sequence
  // of changes.
  Application::shared().setBadgeObserver([&shown](int n) { shown.push_back(n); });
  ASSERT_TRUE(delegate().didFinishLaunchingWithOptions({}));
  delegate().applicationDidBecomeActive();
  auto tabBadge = [&] { return delegate().tabBarController()->tabBar().items().at(0).badge; };
  // Milliseconds since the epoch, the unit of the incoming message's timestamp string.
  const auto nowMs = static_cast<std::int64_t>(Date::now().secondsSince1970 * 1000);
  auto receive = [&](std::string id, std::int64_t timestamp) {
    Contact sender;
    sender.userID = "u2";
    sender.name = "Bob";
    ASSERT_TRUE(delegate().processIncomingMessageNotification(
        Dictionary{{"msgID", std::move(id)},
                   {"timestamp", std::to_string(timestamp)},
                   {"sender", contactValue(sender)}}));
  };
  auto* context = delegate().managedObjectContext();
  // "Heard" clears the message's unplayed conversation, while remove deletes it. Either way the
  // context is saved, which is what triggers the recount.
  auto change = [&](std::string id, bool remove) {
    auto* m = MainAppDelegate::fetchMessageByID(id, *context);
    ASSERT_NE(m, nullptr);
    if (remove)
      context->deleteObject(m);
    else
      m->setUnplayedConversation(nullptr);  // heard
    ASSERT_TRUE(MainAppDelegate::saveContext(context));
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    std::optional<std::string> badge;
  };
  const Step steps[] = {
      {"launch with nothing unplayed", [] {}, std::nullopt},
      {"one received", [&] { receive("m1", nowMs); }, "1"},
      {"a second received", [&] { receive("m2", nowMs + 1); }, "2"},
      {"one older than 30 days", [&] { receive("m0", nowMs - 31LL * 86'400'000); }, "2"},
      {"one heard", [&] { change("m1", false); }, "1"},
      {"one deleted", [&] { change("m2", true); }, std::nullopt},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    // Lets the queued recount run before the badges are read.
    env.loop().runPending();
    EXPECT_EQ(tabBadge(), step.badge);
    const int count = step.badge ? std::stoi(*step.badge) : 0;
    EXPECT_EQ(Application::shared().iconBadgeNumber(), count);
    // The observer's latest value, or 0 when it has not been called yet.
    EXPECT_EQ(shown.empty() ? 0 : shown.back(), count);
  }
  // No entry for the launch step or the 31-day-old message: the observer hears only actual
  // changes, 0→1→2→1→0.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 1, 0}));
  Application::shared().setBadgeObserver(nullptr);
  setTabControllerBuilder(nullptr);
}

// Told only when an earlier run was cut off while an upload waited for its answer: each
// upload marks itself with a file until then (an earlier version kept a count instead).
TEST_F(LaunchTest, InterruptedUploadAlertOnlyAfterSetUp) {
  // setUp is the completed-set-up flag, and countBefore is the old upload count. markLeft leaves a
  // marker file, wizard is how many wizards are shown, and countAfter is the count expected after
  // launch.
  struct Row {
    const char* name;
    bool setUp;
    std::int64_t countBefore;
    bool markLeft;
    bool alert;
    std::int64_t countAfter;
    int wizard;
  };
  // With set-up done, an old count or a marker file each raises the alert, and the count is
  // zeroed. With the wizard showing there is no alert and the count stays at 2.
  const Row rows[] = {{"a count left by an earlier version", true, 2, false, true, 0, 0},
                      {"an upload cut off", true, 0, true, true, 0, 0},
                      {"every upload answered", true, 0, false, false, 0, 0},
                      {"wizard showing", false, 2, false, false, 2, 1}};
  const auto marks = Config::shared().dataDir() / "uploads-under-way";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int wizardBefore = calls().wizard;
    const auto alertsBefore = env.alerts().history().size();
    defaults().setBool("quarnel_completed_setup", r.setUp);
    defaults().setBool("quarnel_notice_terms2", true);
    defaults().setInteger("quarnel_submit_count", r.countBefore);
    if (r.markLeft) {
      std::filesystem::create_directories(marks);
      // An empty marker file, as an upload leaves while it waits for its answer.
      std::ofstream(marks / "4242-0").flush();
    }
    delegate().releaseStore();
    delegate().didFinishLaunchingWithOptions({});
    EXPECT_EQ(defaults().integerForKey("quarnel_submit_count"), r.countAfter);
    // After every launch the marker directory is gone or empty, including when the wizard shows.
    EXPECT_TRUE(!std::filesystem::exists(marks) || std::filesystem::is_empty(marks));
    EXPECT_EQ(calls().wizard - wizardBefore, r.wizard);
    const auto& history = env.alerts().history();
    // An alert counts only if one was added in this row and the newest message starts with
    // "Previously", since find returning 0 means a prefix match.
    const bool shown =
        history.size() > alertsBefore && history.back().message.find("Previously") == 0;
    EXPECT_EQ(shown, r.alert);
  }
}

}  // namespace
}  // namespace qn
