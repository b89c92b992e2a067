// The object store on a small model: fetches that see unsaved changes, bound values,
// predicates that answer alike in SQL and in memory, lookups by value among unsaved objects,
// delete rules, merge policies, migration.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

#include "../support/SmallDisk.h"
#include "../support/TestEnvironment.h"
#include "TestModel.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/Sqlite.h"

namespace qn::store::test {
namespace {

// gtest builds a new fixture, and so a new env, for each test, and every store path used here lies
// under env.dir().
class StoreTest : public ::testing::Test {
 protected:
  // The coordinator is returned whether or not addStore succeeded. A failure shows only in *error
  // when one is passed, so tests that need the store check hasStore or a later save.
  std::shared_ptr<PersistentStoreCoordinator> open(int version = 2, StoreError* error = nullptr,
                                                   std::string name = "Test.sqlite") {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(version));
    coordinator->addStore(env.dir() / name, error);
    return coordinator;
  }
  // The default path open() uses, for tests that inspect the file or reopen it without going
  // through open().
  std::filesystem::path file() const { return env.dir() / "Test.sqlite"; }
  qn::test::TestEnvironment env;
};

TEST_F(StoreTest, FetchAndCountSeeUnsavedChangesAndSaveMakesThemVisibleElsewhere) {
  auto coordinator = open();
  ObjectContext context(coordinator), other(coordinator);
  for (int i = 0; i < 5; ++i) {
    auto* item = context.insert<Item>();
    item->setTitle("item " + std::to_string(i));
    item->setScore(i);
  }
  // The scores are 0 to 4, so score ≥ 2 picks 2, 3 and 4. That gives 3 in the inserting context
  // and 0 in the other context until the save.
  FetchRequest<Item> high(Predicate::ge("score", 2), {{"score", false}});
  EXPECT_EQ(context.count(high), 3u);
  EXPECT_EQ(other.count(high), 0u);
  ASSERT_TRUE(context.save());
  EXPECT_EQ(other.count(high), 3u);

  // Unsaved: one deleted, one lowered, one inserted; a limited fetch still comes out right.
  auto items = context.fetch(high);
  // Sorted by score descending, items holds the objects scored 4, 3 and 2.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(*items[0]->score(), 4);
  context.deleteObject(items[0]);
  items[1]->setScore(0);
  context.insert<Item>()->setScore(7);
  // The limit applies after unsaved changes are merged. Saved rows 4, 3 and 2, minus the deleted 4
  // and the lowered 3, plus the new 7, give 7 and 2. A limit of 2 taken in SQL alone would return
  // 4 and 3, and both drop out.
  FetchRequest<Item> top(Predicate::ge("score", 2), {{"score", false}}, 2);
  auto fetched = context.fetch(top);
  ASSERT_EQ(fetched.size(), 2u);
  EXPECT_EQ(*fetched[0]->score(), 7);
  EXPECT_EQ(*fetched[1]->score(), 2);
  // 7 and 2 still reach the bound here, while the other context sees only the saved 4, 3 and 2.
  EXPECT_EQ(context.count(high), 2u);
  EXPECT_EQ(other.count(high), 3u);

  // Rollback undoes the delete, the lowered score and the insert together.
  context.rollback();
  EXPECT_FALSE(context.hasChanges());
  EXPECT_EQ(context.count(high), 3u);
  // The row that was deleted and then restored comes back as the same pointer, so a context keeps
  // one object for a row across a rollback.
  EXPECT_EQ(context.fetch(high)[0], items[0]) << "one object per row";
}

TEST_F(StoreTest, CaselessSortIsAlikeInSqlAndInMemory) {
  auto coordinator = open();
  ObjectContext saved(coordinator), reader(coordinator);
  // Mixed case, two names that differ only in case, and a name starting with a non-ASCII letter.
  const std::vector<std::string> names = {"bob", "Zoe", "\xC3\x89lodie", "anna", "Carl", "Anna"};
  for (const auto& name : names) saved.insert<Item>()->setTitle(name);
  // The sort is ascending on title; the third field is what the test name and the expected order
  // tie to ignoring case.
  FetchRequest<Item> byName({}, {{"title", true, true}});
  auto titles = [&](ObjectContext& c) {
    std::vector<std::string> out;
    for (auto* item : c.fetch(byName)) out.push_back(item->title().value_or(""));
    return out;
  };
  // Case and accents aside first; the stored form breaks ties (capitals first in UTF-8).
  const std::vector<std::string> expected = {"Anna", "anna", "bob", "Carl", "\xC3\x89lodie", "Zoe"};
  EXPECT_EQ(titles(saved), expected) << "unsaved: sorted in memory";
  ASSERT_TRUE(saved.save());
  // reader is a fresh context with no unsaved objects, so its order can only come from the SQL,
  // and it must match the same list.
  EXPECT_EQ(titles(reader), expected) << "saved: sorted by the SQL";
}

TEST_F(StoreTest, ValuesAreBoundNeverSpliced) {
  auto coordinator = open();
  ObjectContext context(coordinator);
  // Quotes, the LIKE wildcards percent and underscore, a semicolon and a line comment. Any of
  // these, spliced into the statement, would change what it does or matches.
  const std::string tricky = "O'Brien \"x\" 100% _ ; DROP TABLE Item; --";
  context.insert<Item>()->setTitle(tricky);
  // A prefix of the tricky title, which a match cut off at the first quote would also find.
  context.insert<Item>()->setTitle("O'Brien");
  ASSERT_TRUE(context.save());
  ObjectContext reader(coordinator);
  auto found = reader.fetch(FetchRequest<Item>(Predicate::eq("title", tricky)));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->title(), tricky);
  // An exact match on "%" finds nothing, so equality is not done by pattern. The count of 2 also
  // shows that both rows, and the table, are still there.
  EXPECT_EQ(reader.count(FetchRequest<Item>(Predicate::eq("title", "%"))), 0u);
  EXPECT_EQ(reader.count(FetchRequest<Item>()), 2u);
}

// Every predicate must select the same objects from saved rows (SQL) as from unsaved ones
// (memory), nil and ordering tests included.
TEST_F(StoreTest, PredicatesAnswerAlikeInSqlAndInMemory) {
  // There are two store files. saved answers from SQL after its save, and pending holds the same
  // objects unsaved, so it answers from memory. Results are compared by objectID().pk, so the same
  // insertion order must give the same keys in both contexts.
  ObjectContext saved(open()), pending(open(2, nullptr, "Other.sqlite"));
  auto fill = [](ObjectContext& c) {
    // Scores: nil, a negative, zero, and a value past 32 bits. Titles: nil, empty, lower case,
    // upper case and non-ASCII.
    const std::optional<std::int64_t> scores[] = {std::nullopt, -3, 0, 5, 9000000000LL};
    const std::optional<std::string> titles[] = {std::nullopt, "", "a", "B", "é"};
    for (int i = 0; i < 5; ++i) {
      auto* item = c.insert<Item>();
      item->setScore(scores[i]);
      // The title index (2i) % 5 gives items 0 to 4 the titles nil, "a", "é", "" and "B". The
      // flags alternate false, true, false, true, false.
      item->setTitle(titles[(i * 2) % 5]);
      item->setFlag(i % 2);
      // Item 2 keeps a nil date, so the date comparison meets a nil.
      if (i != 2) item->setWhen(Date{1000.0 + i});
    }
  };
  fill(saved);
  ASSERT_TRUE(saved.save());
  fill(pending);
  // The cases include a negation, an OR across two columns, booleans, a date bound and an integer
  // column compared with a fraction. Each case runs against both contexts.
  const std::pair<const char*, Predicate> cases[] = {
      {"score nil", Predicate::isNil("score")},
      {"score not nil", Predicate::notNil("score")},
      {"score > 0", Predicate::gt("score", 0)},
      {"score <= 0", Predicate::le("score", 0)},
      {"not score > 0", !Predicate::gt("score", 0)},
      {"score != 5", Predicate::ne("score", 5)},
      {"title == a", Predicate::eq("title", "a")},
      {"title < a", Predicate::lt("title", "a")},
      {"title nil or flag", Predicate::isNil("title") || Predicate::eq("flag", true)},
      {"flag == false", Predicate::eq("flag", false)},
      {"when > 1001.5", Predicate::gt("when", Date{1001.5})},
      {"score >= 1.5", Predicate::ge("score", 1.5)},
  };
  for (auto& [name, predicate] : cases) {
    // The scores are distinct, with one nil, so sorting by score and then title gives a single
    // order, and the two lists can be compared element by element.
    FetchRequest<Item> request(predicate, {{"score", true}, {"title", false}});
    auto fromSql = saved.fetch(request);
    std::vector<std::int64_t> sqlRows, memoryRows;
    for (auto* o : fromSql) sqlRows.push_back(o->objectID().pk);
    for (auto* o : pending.fetch(request)) memoryRows.push_back(o->objectID().pk);
    EXPECT_EQ(sqlRows, memoryRows) << name;
    // Counts are compared as well as fetched rows.
    EXPECT_EQ(saved.count(request), pending.count(request)) << name;
  }
}

// A lookup by value tests only the unsaved objects that may hold the value. It must find what
// a test of every unsaved object finds (an OR is never looked up by value), through values
// set after an earlier lookup, numbers of mixed kinds, not-a-number, saves, rollbacks and
// deletes.
TEST_F(StoreTest, LookupsByValueFindWhatTestingEveryChangedObjectFinds) {
  // The folders are saved first, so the folder lookups below meet saved objects as well as unsaved
  // items.
  ObjectContext context(open());
  auto* folderA = context.insert<Folder>();
  auto* folderB = context.insert<Folder>();
  ASSERT_TRUE(context.save());
  // Values of different kinds that may compare equal (5 and 5.0, true and 1, -0.0 and 0), plus a
  // not-a-number. A lookup keyed on a value's kind or bits would part from a test of every object
  // on these.
  const std::vector<Value> scores = {Value(),  Value(5),    Value(5.0), Value(true),
                                     Value(1), Value(-0.0), Value(0),   Value(std::nan(""))};
  const std::vector<Value> titles = {Value(), Value("a"), Value("b"), Value("")};
  // A date, an integer and a fraction, all for the date column.
  const std::vector<Value> whens = {Value(), Value(Date{5}), Value(5), Value(5.5)};
  const std::vector<std::pair<const char*, const std::vector<Value>*>> columns = {
      {"score", &scores}, {"title", &titles}, {"when", &whens}};
  auto pks = [&](const Predicate& p) {
    std::vector<std::int64_t> out;
    for (auto* item : context.fetch(FetchRequest<Item>(p))) out.push_back(item->objectID().pk);
    return out;
  };
  auto compare = [&](const Predicate& p, const std::string& what) {
    // Both fetches run on the same state: the left one may use the lookup, while the right one, an
    // OR, always tests every unsaved object.
    EXPECT_EQ(pks(p), pks(p || p)) << what;
  };

  // A fixed seed makes a failing round repeat with the same steps, and the message names the round
  // and the step.
  std::mt19937 random(20);
  auto any = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<Item*> items;
  for (int round = 0; round < 300; ++round) {
    std::string step;
    // Of ten outcomes, one each inserts, deletes, saves, may roll back, or moves an item between
    // folders; the other five set a value.
    switch (any(10)) {
      case 0:
        items.push_back(context.insert<Item>());
        step = "insert";
        break;
      case 1:
        if (!items.empty()) context.deleteObject(items[any(items.size())]);
        step = "delete";
        break;
      case 2:
        EXPECT_TRUE(context.save());
        step = "save";
        break;
      case 3:
        // The rollback happens on one in three of these rounds, though the step is labelled
        // "rollback" every time.
        if (any(3) == 0) context.rollback();
        step = "rollback";
        break;
      case 4:
        if (!items.empty()) items[any(items.size())]->setFolder(any(2) ? folderA : folderB);
        step = "folder";
        break;
      default:
        // With no items the step label stays empty and only the checks run.
        if (items.empty()) break;
        const auto& [key, values] = columns[any(columns.size())];
        // Any value from the column's list can be set, including kinds that differ from the
        // column's type.
        items[any(items.size())]->setValueForKey(key, (*values)[any(values->size())]);
        step = std::string("set ") + key;
    }
    const std::string what = "round " + std::to_string(round) + " after " + step;
    // After every step, each listed value is looked up in each column, followed by a compound
    // lookup and a nil-relationship lookup.
    for (const auto& [key, values] : columns)
      for (const Value& v : *values) compare(Predicate::eq(key, v), what + ", " + key);
    compare(Predicate::eq("folder", folderA) && Predicate::eq("flag", false), what + ", folder");
    compare(Predicate::isNil("folder"), what + ", no folder");
  }
}

TEST_F(StoreTest, RelationshipsKeepInversesAndFollowDeleteRules) {
  auto coordinator = open();
  ObjectContext context(coordinator);
  auto* folder = context.insert<Folder>();
  auto* first = context.insert<Item>();
  auto* second = context.insert<Item>();
  // Setting the to-one relationship updates the folder's to-many relationship at once, before any
  // save, as checked below.
  first->setFolder(folder);
  second->setFolder(folder);
  auto* attachment = context.insert<Attachment>();
  first->setAttachment(attachment);
  EXPECT_EQ(attachment->item(), first);
  EXPECT_EQ(folder->items().size(), 2u);
  second->setAttachment(attachment);  // one to one: the first item lets go
  EXPECT_EQ(first->attachment(), nullptr);
  EXPECT_EQ(attachment->item(), second);
  ASSERT_TRUE(context.save());

  ObjectContext reader(coordinator);
  // A fresh context, so the relationships are read back from saved rows.
  auto* readFolder = reader.fetch(FetchRequest<Folder>())[0];
  ASSERT_EQ(readFolder->items().size(), 2u);
  reader.deleteObject(readFolder->items()[1]);  // the second item: its attachment goes too
  // The cascade acts on unsaved state at once: the attachment is gone before any save.
  EXPECT_EQ(reader.count(FetchRequest<Attachment>()), 0u);
  reader.deleteObject(readFolder);  // the remaining item stays, without a folder
  ASSERT_TRUE(reader.save());
  ObjectContext check(coordinator);
  auto items = check.fetch(FetchRequest<Item>());
  ASSERT_EQ(items.size(), 1u);
  // Deleting the folder left the item in place with no folder, instead of deleting it.
  EXPECT_EQ(items[0]->folder(), nullptr);
  EXPECT_EQ(check.count(FetchRequest<Attachment>()), 0u);
  EXPECT_EQ(check.count(FetchRequest<Folder>()), 0u);
}

TEST_F(StoreTest, MergePoliciesDecideConflictingSaves) {
  auto coordinator = open();
  ObjectContext writer(coordinator);
  auto* item = writer.insert<Item>();
  item->setTitle("original");
  item->setScore(1);
  ASSERT_TRUE(writer.save());

  // strict uses the default policy; trump uses PropertyObjectTrump.
  ObjectContext strict(coordinator),
      trump(coordinator, ObjectContext::MergePolicy::PropertyObjectTrump);
  // Both contexts read the item before the writer's second save, so both hold the version from
  // before the title change.
  auto* strictItem = strict.fetch(FetchRequest<Item>())[0];
  auto* trumpItem = trump.fetch(FetchRequest<Item>())[0];
  item->setTitle("changed elsewhere");
  ASSERT_TRUE(writer.save());

  // strict changes only the score, yet the title changed elsewhere makes its save fail. The
  // conflict is on the object, not the property, and detailed holds one entry for the one item.
  strictItem->setScore(2);
  StoreError error;
  EXPECT_FALSE(strict.save(&error));
  EXPECT_EQ(error.code, StoreError::kMergeConflict);
  EXPECT_EQ(error.detailed.size(), 1u);
  EXPECT_TRUE(strict.hasChanges()) << "unsaved changes stay for the next try";

  trumpItem->setScore(3);
  ASSERT_TRUE(trump.save());
  EXPECT_EQ(trumpItem->title(), "changed elsewhere")
      << "the store's value for untouched properties";
  ObjectContext check(coordinator);
  auto* stored = check.fetch(FetchRequest<Item>())[0];
  EXPECT_EQ(stored->title(), "changed elsewhere");
  // The trump save wrote score 3 and kept the title saved by the writer.
  EXPECT_EQ(stored->score(), 3);
}

TEST_F(StoreTest, OlderStoreMigratesAfterCopyingItself) {
  {
    // The block closes the version 1 coordinator and context before version 2 opens the same file.
    auto old = open(1);
    ObjectContext context(old);
    context.insert<Item>()->setTitle("kept");
    ASSERT_TRUE(context.save());
  }
  auto model = makeTestModel(2);
  // A version 1 file needs migration under model 2. open(2) then migrates it in place and leaves a
  // copy of the original in Test~.sqlite.
  EXPECT_TRUE(PersistentStoreCoordinator::requiresMigration(file(), *model));
  auto coordinator = open(2);
  ASSERT_TRUE(coordinator->hasStore());
  EXPECT_FALSE(PersistentStoreCoordinator::requiresMigration(file(), *model));
  auto backup = env.dir() / "Test~.sqlite";
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_TRUE(PersistentStoreCoordinator::requiresMigration(backup, *model))
      << "the copy is the old store";

  ObjectContext context(coordinator);
  auto items = context.fetch(FetchRequest<Item>());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->title(), "kept");
  // note exists only in version 2, so saving it shows that the migration added the column.
  items[0]->setNote("new column");
  EXPECT_TRUE(context.save());
}

TEST_F(StoreTest, CountsOverTheColumnsOfAnIndexReadOnlyTheIndex) {
  {
    auto old = open(1);  // made before the index existed
    ObjectContext context(old);
    context.insert<Item>()->setScore(1);
    ASSERT_TRUE(context.save());
  }
  // Opening under version 2 migrates the file and must create the composite index as it does so.
  open(2);
  Connection db(file(), Connection::Mode::ReadOnly);
  auto columns = db.prepare("PRAGMA index_info(\"Item_flag_folder_score\")");
  std::vector<std::string> names;
  while (columns.step()) names.push_back(*columns.value(2, AttributeType::String).string());
  EXPECT_EQ(names, (std::vector<std::string>{"flag", "folder", "score"}));

  // The planner's own account of the counts the index is for, with the index on the score
  // alone to choose as well.
  const auto model = makeTestModel(2);
  const auto& entity = model->entityOrThrow("Item");
  // The second predicate also bounds the score, so the planner could choose the index on score
  // alone. The test requires the covering composite index for both predicates.
  for (const Predicate& which :
       {Predicate::notNil("folder") && Predicate::eq("flag", false),
        Predicate::notNil("folder") && Predicate::eq("flag", false) && Predicate::gt("score", 5)}) {
    std::string sql = "EXPLAIN QUERY PLAN SELECT count(*) FROM \"Item\" WHERE ";
    std::vector<Value> binds;
    // appendSql writes placeholders and collects their values in order; SQLite numbers parameters
    // from 1.
    which.appendSql(entity, sql, binds);
    auto plan = db.prepare(sql);
    for (std::size_t i = 0; i < binds.size(); ++i) plan.bind(static_cast<int>(i) + 1, binds[i]);
    // Column 3 of each EXPLAIN QUERY PLAN row describes one step, and the steps are joined for the
    // message.
    std::string steps;
    while (plan.step()) steps += *plan.value(3, AttributeType::String).string() + "; ";
    EXPECT_NE(steps.find("COVERING INDEX Item_flag_folder_score"), std::string::npos)
        << sql << " -> " << steps;
  }

  // An index that names an attribute the entity lacks throws while the model is being built.
  EXPECT_THROW(Model("Bad", 1)
                   .add("Item", [] { return std::make_unique<Item>(); })
                   .attribute(0, "title", AttributeType::String)
                   .index(std::vector<std::string>{"title", "nothing"}),
               std::logic_error);
}

TEST_F(StoreTest, UnusableFilesGiveTheirErrorCodes) {
  auto model = makeTestModel(1);
  StoreError error;
  // With no file yet, no migration is needed, and the error says why.
  EXPECT_FALSE(PersistentStoreCoordinator::requiresMigration(file(), *model, &error));
  EXPECT_EQ(error.code, StoreError::kNoSuchFile);

  // This creates the file under model 2. Model 1 has no description of that store, so it cannot
  // add it.
  open(2);  // a newer store than model 1 knows
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
  EXPECT_FALSE(coordinator->addStore(file(), &error));
  EXPECT_EQ(error.code, StoreError::kMissingSourceModel);
  // A context on a coordinator with no store still accepts inserts; the save then reports
  // kNoStore.
  ObjectContext context(coordinator);
  context.insert<Item>();
  EXPECT_FALSE(context.save(&error));
  EXPECT_EQ(error.code, StoreError::kNoStore);

  // A 4096-byte file of 'x' is not an SQLite database, and both calls report it as corrupt.
  std::ofstream(env.dir() / "junk.sqlite") << std::string(4096, 'x');
  EXPECT_TRUE(
      PersistentStoreCoordinator::requiresMigration(env.dir() / "junk.sqlite", *model, &error));
  EXPECT_EQ(error.code, StoreError::kCorruptFile);
  EXPECT_FALSE(coordinator->addStore(env.dir() / "junk.sqlite", &error));
  EXPECT_EQ(error.code, StoreError::kCorruptFile);
}

// A save the disk cannot take writes pages into the write-ahead log before it fails; the log
// keeps that size while the store is open, so nothing else could be written beside it.
TEST_F(StoreTest, ASaveTheDiskCannotTakeGivesBackTheSpaceItsLogTook) {
  qn::test::SmallDisk disk(env.dir() / "small");
  // These tests need a small mounted file system and are skipped where none can be mounted.
  if (!disk.mounted()) GTEST_SKIP() << qn::test::SmallDisk::kCannotMount;
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  ASSERT_TRUE(coordinator->addStore(env.dir() / "small" / "Test.sqlite"));
  ObjectContext context(coordinator);
  context.insert<Item>()->setTitle("before");
  ASSERT_TRUE(context.save());
  ASSERT_TRUE(disk.fillLeaving(100));
  // Free space is measured after the fill, so the check below compares only what the failed save
  // leaves behind.
  const auto freeBefore = disk.freeBytes();

  auto* big = context.insert<Attachment>();
  // 300 << 10 = 307,200 bytes, all with the value 7.
  big->setData(Bytes(300 << 10, 7));
  StoreError error;
  EXPECT_FALSE(context.save(&error));
  EXPECT_EQ(error.code, StoreError::kOutOfSpace);
  EXPECT_NE(error.description.find("the disk is full"), std::string::npos) << error.description;
  // The free space must be back within 8192 bytes, two 4096-byte pages, of what it was before the
  // save.
  EXPECT_GE(disk.freeBytes() + 8192, freeBefore) << "at most a page or two still taken";

  // The unsaved attachment is deleted, so the next save does not try to write it again.
  context.deleteObject(big);
  context.insert<Item>()->setTitle("after");
  EXPECT_TRUE(context.save()) << "the failed save's transaction is over";
  ObjectContext reader(coordinator);
  EXPECT_EQ(reader.count(FetchRequest<Item>()), 2u);
}

// A write-ahead log keeps its largest size while the store is open: on a nearly full disk
// every saved page would take its space twice, once in the store and once in the log.
TEST_F(StoreTest, ASaveOnANearlyFullDiskLeavesNoLogBehind) {
  qn::test::SmallDisk disk(env.dir() / "small");
  if (!disk.mounted()) GTEST_SKIP() << qn::test::SmallDisk::kCannotMount;
  const auto store = env.dir() / "small" / "Test.sqlite";
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  ASSERT_TRUE(coordinator->addStore(store));
  ObjectContext context(coordinator);
  context.insert<Item>()->setTitle("before");
  ASSERT_TRUE(context.save());
  ASSERT_TRUE(disk.fillLeaving(400));

  // Each save takes about what it stores, in the store, and leaves the log empty (while the
  // disk has room for the store to take the log's pages: the last of it cannot).
  constexpr std::size_t kAttachmentBytes = 80 << 10;
  // Each attachment is 80 << 10 = 81,920 bytes, and the three are saved one after another on the
  // same context.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto freeBefore = disk.freeBytes();
    context.insert<Attachment>()->setData(Bytes(kAttachmentBytes, static_cast<std::uint8_t>(i)));
    StoreError error;
    ASSERT_TRUE(context.save(&error)) << error.text();
    std::error_code ec;
    // The error_code form of file_size returns static_cast<uintmax_t>(-1) for a missing file, so
    // this expects a log that exists and is empty.
    EXPECT_EQ(std::filesystem::file_size(store.string() + "-wal", ec), 0u);
    // Each save may take at most its attachment plus 16 KiB.
    EXPECT_GE(disk.freeBytes() + kAttachmentBytes + (16 << 10), freeBefore);
  }
  ObjectContext reader(coordinator);
  EXPECT_EQ(reader.count(FetchRequest<Attachment>()), 3u);
}

// A store that the full disk kept from opening opens later on the same coordinator: the
// contexts made meanwhile, on this thread and on a worker, work on it from then on.
TEST_F(StoreTest, AStoreThatCouldNotOpenWorksForTheContextsMadeBeforeItOpens) {
  qn::test::SmallDisk disk(env.dir() / "small");
  if (!disk.mounted()) GTEST_SKIP() << qn::test::SmallDisk::kCannotMount;
  const auto store = env.dir() / "small" / "Test.sqlite";
  {
    // A first coordinator creates and fills the store, then is destroyed before the disk is
    // filled.
    auto earlier = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
    ASSERT_TRUE(earlier->addStore(store));
    ObjectContext context(earlier);
    context.insert<Item>()->setTitle("kept");
    ASSERT_TRUE(context.save());
  }
  // With nothing left free, the next open of the same file fails with kOutOfSpace.
  ASSERT_TRUE(disk.fillLeaving(0));

  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  StoreError error;
  ASSERT_FALSE(coordinator->addStore(store, &error));
  EXPECT_EQ(error.code, StoreError::kOutOfSpace);
  ObjectContext context(coordinator);
  // With no store, a count returns 0 and reports kNoStore.
  EXPECT_EQ(context.count(FetchRequest<Item>(), &error), 0u);
  EXPECT_EQ(error.code, StoreError::kNoStore);
  // A worker's context asks while this thread opens the store.
  std::atomic<bool> workerSawBoth{false};
  // The worker's context is made before the store opens, and it polls for up to 60 seconds until
  // it counts both items. workerSawBoth is written by the worker and read here only after join.
  std::thread worker([&] {
    ObjectContext mine(coordinator);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!workerSawBoth && std::chrono::steady_clock::now() < until)
      workerSawBoth = mine.count(FetchRequest<Item>()) == 2;
  });

  // Freeing the disk lets the same coordinator open the store on a second try.
  disk.free();
  ASSERT_TRUE(coordinator->addStore(store, &error)) << error.text();
  // Adding the already-open file again succeeds, while a different file is refused.
  EXPECT_TRUE(coordinator->addStore(store)) << "open already";
  EXPECT_FALSE(coordinator->addStore(env.dir() / "Other.sqlite", &error));
  // The context made while there was no store now reads the saved item.
  auto kept = context.fetch(FetchRequest<Item>());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->title(), "kept");
  context.insert<Item>()->setTitle("added");
  ASSERT_TRUE(context.save(&error)) << error.text();
  // The worker ends once it has counted 2 items or after 60 seconds, so the join waits at most
  // that long.
  worker.join();
  EXPECT_TRUE(workerSawBoth);
}

}  // namespace
}  // namespace qn::store::test
