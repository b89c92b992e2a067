// The delegate's store and data access: the conversation rule, the timestamp, saves handed to
// the main thread, migration and restore.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../support/TestEnvironment.h"
#include "Classes/ContactResolution.h"
#include "Classes/Conversation.h"
#include "Classes/Lumora.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNFriend.h"
#include "Classes/QNGroup.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using store::FetchRequest;
using store::ObjectContext;

// Seconds in a day, for building the timestamps below.
constexpr double kDay = 86400;

// env is constructed before the constructor body and destroyed after the destructor body, so the
// store is released while the test environment exists, and each test opens a fresh one.
class DataAccessTest : public ::testing::Test {
 protected:
  DataAccessTest() { delegate().releaseStore(); }
  ~DataAccessTest() override { delegate().releaseStore(); }
  static MainAppDelegate& delegate() { return MainAppDelegate::shared(); }
  ObjectContext& context() { return *delegate().managedObjectContext(); }
  static Contact person(std::optional<std::string> userID, std::string name) {
    Contact c;
    c.userID = std::move(userID);
    c.name = std::move(name);
    return c;
  }
  // Counts every stored conversation, to show when a fetch created one.
  std::size_t conversations() { return context().count(FetchRequest<Conversation>()); }
  test::TestEnvironment env;
};

// The contact is passed first, then the timestamp, the context and two flags.
TEST_F(DataAccessTest, ConversationRule) {
  const Date t0{1.7e9};
  auto ann = person("u1", "Ann");
  auto* first = MainAppDelegate::fetchConversationForContact(ann, t0, context(), true, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->startTime(), t0);
  EXPECT_EQ(first->userID(), "u1");
  EXPECT_EQ(first->recipient()->name, "Ann");

  // Exactly 30 days after the start still finds the first conversation and moves its end time
  // there. One second later a second conversation is created.
  const Date thirtyDays{t0.secondsSince1970 + 30 * kDay};
  EXPECT_EQ(MainAppDelegate::fetchConversationForContact(ann, thirtyDays, context(), true, false),
            first);
  EXPECT_EQ(first->endTime(), thirtyDays);
  auto* second = MainAppDelegate::fetchConversationForContact(
      ann, Date{thirtyDays.secondsSince1970 + 1}, context(), true, false);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(conversations(), 2u);

  // No timestamp: the newest of any age, never a new one.
  EXPECT_EQ(
      MainAppDelegate::fetchConversationForContact(ann, std::nullopt, context(), false, false),
      second);
  EXPECT_EQ(conversations(), 2u);

  // Without a user ID: found by name, never created.
  EXPECT_EQ(MainAppDelegate::fetchConversationForContact(person(std::nullopt, "Ann"), std::nullopt,
                                                         context(), false, false),
            second);
  // An empty user ID yields nothing and creates nothing, even with both flags true.
  EXPECT_FALSE(MainAppDelegate::fetchConversationForContact(person("", "Nobody"), Date{2e9},
                                                            context(), true, true));
  EXPECT_EQ(conversations(), 2u);

  // A blank conversation ends one second before it began; a resolution brings its trust level.
  ContactResolution bob;
  bob.userID = "u2";
  bob.name = "Bob";
  bob.senderTrustLevel = 3;
  auto* blank =
      MainAppDelegate::fetchConversationForContact(bob, std::nullopt, context(), false, true);
  ASSERT_TRUE(blank);
  EXPECT_DOUBLE_EQ(blank->endTime()->secondsSince1970, blank->startTime()->secondsSince1970 - 1);
  EXPECT_EQ(blank->trustLevel(), 3);
  EXPECT_TRUE(MainAppDelegate::saveContext(&context()));
}

// Names that differ only in U+E001 versus U+E002 change silently. A real change raises a single
// alert quoting both names, with "%@ %d" shown literally, and in both cases the conversation takes
// the newest name.
TEST_F(DataAccessTest, ChangedNamesAlertUnlessOnlyTheEmojiDiffer) {
  auto* c = MainAppDelegate::fetchConversationForContact(person("u1", "Ann\uE001"), Date{1e9},
                                                         context(), true, false);
  MainAppDelegate::fetchConversationForContact(person("u1", "Ann\uE002"), Date{1e9 + 1}, context(),
                                               true, false);
  EXPECT_TRUE(env.alerts().history().empty());
  EXPECT_EQ(c->name(), "Ann\uE002");
  MainAppDelegate::fetchConversationForContact(person("u1", "Annie %@ %d"), Date{1e9 + 2},
                                               context(), true, false);
  ASSERT_EQ(env.alerts().history().size(), 1u);
  auto& message = env.alerts().history()[0].message;
  EXPECT_NE(message.find("\"Ann\uE002\""), std::string::npos);
  EXPECT_NE(message.find("\"Annie %@ %d\""), std::string::npos);
  EXPECT_EQ(c->name(), "Annie %@ %d");
}

// The originated message's recipient decides the conversation. The 1,700,000,000,123 ms timestamp
// becomes a start of 1,700,000,000 s, with the milliseconds dropped.
TEST_F(DataAccessTest, GroupsStayGroupsThroughTheStoredMessage) {
  Contact team = person("g1", "Team");
  team.isGroup = true;
  auto* message = context().insert<QNMessage>();
  message->setOriginated(true);
  message->setRecipient(team);
  message->setTimestamp(1'700'000'000'123);
  auto* c = MainAppDelegate::fetchConversationForMessage(message, context());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->isGroup());
  EXPECT_EQ(c->startTime()->secondsSince1970, 1'700'000'000.0) << "whole seconds";
}

// Values are stored as decimal strings and replace the stored one only when larger. 2^63 + 5
// staying above 2^63 - 1 shows the comparison is unsigned over the full 64 bits, up to
// 18446744073709551615.
TEST_F(DataAccessTest, UpdateTimestampOnlyRaises) {
  auto stored = [] {
    return UserDefaults::standard().stringForKey("quarnel_fetch_msg_last_timestamp");
  };
  EXPECT_FALSE(stored());
  const std::pair<std::uint64_t, const char*> steps[] = {
      {1000, "1000"},
      {1000, "1000"},
      {999, "1000"},
      {1001, "1001"},
      {(1ULL << 63) + 5, "9223372036854775813"},
      {(1ULL << 63) - 1, "9223372036854775813"},
      {~0ULL, "18446744073709551615"},
      {5, "18446744073709551615"},
  };
  for (auto& [value, expected] : steps) {
    MainAppDelegate::updateTimestamp(value);
    EXPECT_EQ(stored(), expected) << value;
  }
}

// runUntil keeps the main thread's loop turning while the worker waits on its saves, and the
// optionals are read only after join.
TEST_F(DataAccessTest, SavesFromWorkersRunOnTheMainThreadAndReturnTheRealResult) {
  ASSERT_TRUE(context().save());
  auto coordinator = delegate().persistentStoreCoordinator();
  std::optional<bool> good, bad, empty;  // the worker's until it is joined
  std::atomic<bool> saved{false};
  std::thread worker([&] {
    ObjectContext mine(coordinator);
    mine.insert<QNGroup>()->setGroupID("g1");
    good = MainAppDelegate::saveContext(&mine);
    // A coordinator built from the model with no store added: saving with nothing inserted
    // succeeds, and saving after an insert fails.
    ObjectContext orphan(std::make_shared<store::PersistentStoreCoordinator>(lumoraModel()));
    empty = MainAppDelegate::saveContext(&orphan);  // nothing to save: YES without a store
    orphan.insert<QNGroup>();
    bad = MainAppDelegate::saveContext(&orphan);
    saved = true;
  });
  EXPECT_TRUE(env.runUntil([&] { return saved.load(); }));
  worker.join();
  EXPECT_TRUE(*good);
  EXPECT_TRUE(*empty);
  EXPECT_FALSE(*bad) << "a failed save is reported as failed";
  // The worker's save on the shared coordinator is visible through the main context, and no save
  // may still be counted as in progress.
  EXPECT_TRUE(MainAppDelegate::fetchGroupByID("g1", context()));
  EXPECT_EQ(MainAppDelegate::savesInProgress().load(), 0);
  EXPECT_FALSE(MainAppDelegate::saveContext(nullptr));
}

// The conversation sits 10 days after 1e9. "old" is received at day 0, "new" is received at day 5,
// and "mine" is sent at day 9.9.
TEST_F(DataAccessTest, MessageFetches) {
  auto* c = MainAppDelegate::fetchConversationForContact(person("u1", "Ann"), Date{1e9 + 10 * kDay},
                                                         context(), true, false);
  auto add = [&](const char* id, double when, bool originated, bool located, bool unplayed) {
    auto* m = context().insert<QNMessage>();
    m->setMessageID(id);
    m->setTimestamp(static_cast<std::int64_t>(when * 1000));
    m->setOriginated(originated);
    m->setConversation(c);
    if (located) m->setGeoLat(1.5);
    if (unplayed) m->setUnplayedConversation(c);
    return m;
  };
  add("old", 1e9, false, true, true);
  add("mine", 1e9 + 9.9 * kDay, true, false, false);
  add("new", 1e9 + 5 * kDay, false, false, true);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  // Nothing received in the last day: the fallback finds the older one.
  EXPECT_EQ(
      MainAppDelegate::fetchLastReceivedMessageForConversation(c, context(), false)->messageID(),
      "new");
  // With the last argument true the answer is "old", which is also the only message given a
  // location.
  EXPECT_EQ(
      MainAppDelegate::fetchLastReceivedMessageForConversation(c, context(), true)->messageID(),
      "old");
  // A null conversation fetches the unplayed messages of every conversation, oldest first.
  auto unplayed = MainAppDelegate::fetchUnplayedMessagesForConversation(nullptr, context());
  ASSERT_EQ(unplayed.size(), 2u);
  EXPECT_EQ(unplayed[0]->messageID(), "old");
  EXPECT_EQ(c->unplayed().size(), 2u);

  auto* msg = MainAppDelegate::fetchMessageByID("old", context());
  auto* audio = context().insert<QNMessageAudio>();
  msg->setAudio(audio);
  // Deleting the message takes its audio object with it and leaves the conversation's other two
  // messages.
  context().deleteObject(msg);
  EXPECT_TRUE(audio->isInvalid() || audio->isDeleted()) << "a message's audio goes with it";
  EXPECT_EQ(c->messages().size(), 2u);

  auto* f = context().insert<QNFriend>();
  f->setExternalID("twitter:@x");
  // With no user ID the friend is matched by external ID, and with neither value nothing is found.
  EXPECT_EQ(MainAppDelegate::fetchFriendByUserID(std::nullopt, "twitter:@x", context()), f);
  EXPECT_FALSE(MainAppDelegate::fetchFriendByUserID(std::nullopt, std::nullopt, context()));
}

// The second argument decides whether the notification carries a bool object. A null recipient
// leaves no user ID under the recipient prefix.
TEST_F(DataAccessTest, SetCurrentRecipientStoresAndAnnounces) {
  std::optional<bool> follow;
  ObserverSet observers;
  observers.add("kQuarnelRecipientChanged",
                [&](const Notification& n) { follow = n.objectAs<bool>() != nullptr; });
  Contact ann = person("u1", "Ann");
  MainAppDelegate::setCurrentRecipient(&ann, true);
  EXPECT_EQ(follow, true);
  EXPECT_EQ(Contact::initWithPrefsPrefix("quarnel_recipient").name, "Ann");
  MainAppDelegate::setCurrentRecipient(nullptr, false);
  EXPECT_EQ(follow, false);
  EXPECT_FALSE(Contact::initWithPrefsPrefix("quarnel_recipient").userID);
}

// Opens the store file with SQLite directly. With keepWal, the WAL file is kept after close and
// automatic checkpoints are off, so the statement's changes stay only in the -wal file.
void execSql(const std::filesystem::path& file, const char* sql, bool keepWal = false) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  if (keepWal) {
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_wal_autocheckpoint(db, 0);
  }
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  if (keepWal) {
    // Closing checkpoints the last connection; keep the frames in the WAL instead.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  sqlite3_close(db);
}

// An older schema written over the store must be detected. Opening the store migrates it, keeps
// the old row and leaves a backup copy, after which no migration is needed. A file of garbage
// counts as needing migration and reports one error.
TEST_F(DataAccessTest, OlderStoreMigratesAndLeavesACopy) {
  EXPECT_FALSE(delegate().doesStoreRequireMigration());
  execSql(MainAppDelegate::storeFile(),
          "CREATE TABLE Conversation (pk INTEGER PRIMARY KEY, version INTEGER NOT NULL DEFAULT 1,"
          " name TEXT, userID TEXT); INSERT INTO Conversation (pk, name, userID) VALUES (1, 'Old', "
          "'u9');");
  EXPECT_TRUE(delegate().doesStoreRequireMigration());
  auto found = MainAppDelegate::fetchConversationsForUserID("u9", context());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name(), "Old");
  EXPECT_TRUE(std::filesystem::exists(MainAppDelegate::backupFile()));
  EXPECT_FALSE(delegate().doesStoreRequireMigration());

  std::ofstream(MainAppDelegate::storeFile(), std::ios::trunc) << std::string(2048, 'z');
  int errors = ReportErrorOperation::errorCount();
  EXPECT_TRUE(delegate().doesStoreRequireMigration()) << "unreadable: treated as needing migration";
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

// The exit handler is swapped so restoreDatabase's exit is counted, not performed, and TearDown
// puts std::exit back.
class RestoreTest : public DataAccessTest {
 protected:
  // A backup holding "Backup", and a store holding "Current" whose newest row is only in its WAL.
  void makeFiles() {
    // The backup row is saved and the store released before copying, so the copy is a closed,
    // complete file.
    MainAppDelegate::fetchConversationForContact(person("b", "Backup"), Date{1e9}, context(), true,
                                                 false);
    ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
    delegate().releaseStore();
    std::filesystem::copy_file(MainAppDelegate::storeFile(), MainAppDelegate::backupFile());
    execSql(MainAppDelegate::storeFile(), "UPDATE Conversation SET name = 'Current', userID = 'c'");
    execSql(MainAppDelegate::storeFile(),
            "INSERT INTO Conversation (pk, name, userID) VALUES (99, 'InWal', 'w')", true);
    ASSERT_TRUE(std::filesystem::exists(MainAppDelegate::storeFile().string() + "-wal"));
  }
  // Conversation names in ascending order, with a missing name shown as "".
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto* c : context().fetch(FetchRequest<Conversation>({}, {{"name", true}})))
      out.push_back(c->name().value_or(""));
    return out;
  }
  int exits = 0;
  void SetUp() override {
    MainAppDelegate::shared().setExitHandler([this](int status) {
      EXPECT_EQ(status, 0);
      ++exits;
    });
  }
  void TearDown() override {
    MainAppDelegate::shared().setExitHandler([](int s) { std::exit(s); });
  }
};

// Without a backup, restore fails with an alert, does not exit, and leaves the saved group in
// place.
TEST_F(RestoreTest, WithoutACopyNothingIsTouched) {
  context().insert<QNGroup>();
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  EXPECT_FALSE(delegate().restoreDatabase());
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_EQ(env.alerts().history()[0].message, "No backup file exists to restore.");
  EXPECT_EQ(exits, 0);
  EXPECT_EQ(context().count(FetchRequest<QNGroup>()), 1u);
}

// Restore only requests an exit with status 0, and the files are swapped on the next open. After
// that, neither the current rows nor the WAL-only row remain, and the backup and any
// "-wal.replaced" file are gone.
TEST_F(RestoreTest, TheCopyReplacesTheStoreAndItsWalAtTheNextStart) {
  makeFiles();
  EXPECT_EQ(names(), (std::vector<std::string>{"Current", "InWal"}));
  EXPECT_TRUE(delegate().restoreDatabase());
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(std::filesystem::exists(MainAppDelegate::backupFile()))
      << "nothing moves while running";
  delegate().releaseStore();  // the next start
  EXPECT_EQ(names(), std::vector<std::string>{"Backup"});
  EXPECT_FALSE(std::filesystem::exists(MainAppDelegate::backupFile()));
  EXPECT_FALSE(std::filesystem::exists(MainAppDelegate::storeFile().string() + "-wal.replaced"));
}

// A non-empty directory at the backup path makes the swap's rename fail. The store then opens with
// its own rows, including the one that was only in the WAL, and the backup path stays.
TEST_F(RestoreTest, AFailedSwapKeepsTheStoreWithItsWal) {
  makeFiles();
  std::filesystem::rename(MainAppDelegate::backupFile(), env.dir() / "saved");
  std::filesystem::create_directories(MainAppDelegate::backupFile() / "blocker");  // rename fails
  EXPECT_TRUE(delegate().restoreDatabase());
  delegate().releaseStore();  // the next start
  EXPECT_EQ(names(), (std::vector<std::string>{"Current", "InWal"}));
  EXPECT_TRUE(std::filesystem::exists(MainAppDelegate::backupFile()));
}

}  // namespace
}  // namespace qn
