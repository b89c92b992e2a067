// The results controller's change reports, applied to a table the way a table view applies a
// batch, must always leave the table equal to the controller's own sections; and the
// sections it works out from a change must be those a fetch of the store would give.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "../support/TestEnvironment.h"
#include "TestModel.h"
#include "platform/store/FetchedResultsController.h"

namespace qn::store::test {
namespace {

using Table = std::vector<std::vector<ManagedObject*>>;

// A table that applies one batch: deletes at old paths, then inserts and move targets at new
// paths, in ascending order, as a table view does.
struct TableDelegate : FetchedResultsController<Item>::Delegate {
  // The rows as a table view would hold them, changed only by applying batches, then compared with
  // the controller's own sections.
  Table table;
  // The current batch's changes, collected between the will-change and did-change calls and
  // cleared at each will-change.
  std::vector<std::size_t> sectionDeletes, sectionInserts;
  std::vector<IndexPath> rowDeletes;
  std::vector<std::pair<IndexPath, ManagedObject*>> rowInserts;
  int batches = 0, updates = 0;
  // True inside a batch; a second will-change before the matching did-change fails the
  // expectation.
  bool open = false;

  void controllerWillChangeContent(FetchedResultsController<Item>&) override {
    EXPECT_FALSE(open);
    open = true;
    sectionDeletes.clear(), sectionInserts.clear(), rowDeletes.clear(), rowInserts.clear();
  }
  void didChangeSection(FetchedResultsController<Item>&, std::size_t index,
                        ChangeType type) override {
    (type == ChangeType::Delete ? sectionDeletes : sectionInserts).push_back(index);
  }
  // An Update must name the item's current row and changes nothing; a Move is recorded as a delete
  // at its old path plus an insert at its new one, and every old path must match the table as it
  // stood before the batch.
  void didChangeObject(FetchedResultsController<Item>&, Item* item, std::optional<IndexPath> from,
                       ChangeType type, std::optional<IndexPath> to) override {
    if (type == ChangeType::Update) {
      ++updates;
      ASSERT_TRUE(from);
      EXPECT_EQ(table.at(from->section).at(from->row), item);
      return;
    }
    if (type != ChangeType::Insert) {
      ASSERT_TRUE(from);
      EXPECT_EQ(table.at(from->section).at(from->row), item) << "a report names the old row";
      rowDeletes.push_back(*from);
    }
    if (type != ChangeType::Delete) {
      ASSERT_TRUE(to);
      rowInserts.emplace_back(*to, item);
    }
  }
  // Row deletes run in descending order so erasing one row never shifts another still to be
  // erased, e.g. rows 3 then 1 of a section; section deletes likewise, then section and row
  // inserts in ascending order so each index refers to the final layout.
  void controllerDidChangeContent(FetchedResultsController<Item>&) override {
    open = false;
    ++batches;
    std::sort(rowDeletes.rbegin(), rowDeletes.rend());
    for (auto& p : rowDeletes)
      table[p.section].erase(table[p.section].begin() + static_cast<long>(p.row));
    std::sort(sectionDeletes.rbegin(), sectionDeletes.rend());
    for (auto s : sectionDeletes) {
      // Rows are deleted before sections, so a section reported deleted must already be empty
      // here.
      EXPECT_TRUE(table[s].empty()) << "a deleted section's rows were all deleted";
      table.erase(table.begin() + static_cast<long>(s));
    }
    std::sort(sectionInserts.begin(), sectionInserts.end());
    for (auto s : sectionInserts)
      table.insert(table.begin() + static_cast<long>(s), std::vector<ManagedObject*>());
    std::sort(rowInserts.begin(), rowInserts.end());
    for (auto& [p, o] : rowInserts)
      table.at(p.section).insert(table[p.section].begin() + static_cast<long>(p.row), o);
  }
};

// Snapshot of the controller's sections as a table of rows, ignoring section names.
Table tableOf(const ResultsController& controller) {
  Table t;
  for (auto& s : controller.sections()) t.push_back(s.objects);
  return t;
}

std::vector<std::string> sectionNames(const ResultsController& controller) {
  std::vector<std::string> names;
  for (auto& s : controller.sections()) names.push_back(s.name);
  return names;
}

// The controller's sections equal a fresh fetch's, names and rows.
void expectLikeAFetch(const ResultsController& controller, const std::string& when) {
  // A second controller on the same context with the same predicate, sort and section key path,
  // fetched from scratch, so the incrementally updated sections can be checked against a full
  // fetch.
  FetchedResultsController<Item> fetched(
      controller.managedObjectContext(),
      FetchRequest<Item>(controller.fetchRequest().predicate, controller.fetchRequest().sort),
      controller.sectionNameKeyPath());
  ASSERT_TRUE(fetched.performFetch());
  EXPECT_EQ(sectionNames(controller), sectionNames(fetched)) << when;
  EXPECT_EQ(tableOf(controller), tableOf(fetched)) << when;
}

TEST(FetchedResultsController, BurstsOfChangesKeepATableConsistent) {
  qn::test::TestEnvironment env;
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  ASSERT_TRUE(coordinator->addStore(env.dir() / "Test.sqlite"));
  ObjectContext context(coordinator);
  // Fixed seed, so every run makes the same changes and a failing round can be reproduced.
  std::mt19937 random(7);
  // Returns a value from 0 to n - 1; n must be positive, which is why callers check that the list
  // isn't empty.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int i = 0; i < 30; ++i) {
    auto* item = context.insert<Item>();
    // Initial titles use a to d, while later inserts and renames use a to e, so new sections
    // appear during the rounds.
    item->setTitle(std::string(1, static_cast<char>('a' + pick(4))));
    item->setScore(pick(100));
  }
  ASSERT_TRUE(context.save());

  // Sectioned by title; only scores under 80 are listed.
  FetchedResultsController<Item> controller(
      context, FetchRequest<Item>(Predicate::lt("score", 80), {{"title", true}, {"score", false}}),
      "title");
  TableDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_TRUE(controller.performFetch());
  delegate.table = tableOf(controller);

  for (int round = 0; round < 40; ++round) {
    for (int change = 0, n = 1 + pick(6); change < n; ++change) {
      // Fetched afresh for each change, since an earlier change may have deleted items; it
      // includes unlisted items with scores of 80 or more.
      auto all = context.fetch(FetchRequest<Item>());
      switch (pick(4)) {
        case 0: {
          auto* item = context.insert<Item>();
          item->setTitle(std::string(1, static_cast<char>('a' + pick(5))));
          item->setScore(pick(100));
          break;
        }
        case 1:
          if (!all.empty())
            context.deleteObject(all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))]);
          break;
        case 2:
          if (!all.empty())
            all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))]->setScore(pick(100));
          break;
        default:
          if (!all.empty()) {
            all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))]->setTitle(
                std::string(1, static_cast<char>('a' + pick(5))));
          }
      }
    }
    // Saving only every third round mixes batches of unsaved changes with batches that follow a
    // save.
    if (round % 3 == 0) {
      ASSERT_TRUE(context.save());
    }
    env.loop().runPending();  // the context reports once per main-loop turn
    // After each batch is applied, the table must equal the controller's sections exactly.
    ASSERT_EQ(delegate.table, tableOf(controller)) << "round " << round;
    expectLikeAFetch(controller, "round " + std::to_string(round));
  }
  // Each of the 40 rounds makes at least one change, and the bound leaves room for some rounds
  // that produce no batch.
  EXPECT_GT(delegate.batches, 30);
}

TEST(FetchedResultsController, SettingAValueToItselfRedrawsTheRow) {
  qn::test::TestEnvironment env;
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  ASSERT_TRUE(coordinator->addStore(env.dir() / "Test.sqlite"));
  ObjectContext context(coordinator);
  auto* item = context.insert<Item>();
  item->setScore(1);
  context.save();
  // No section key path, so all items fall into a single section.
  FetchedResultsController<Item> controller(context, FetchRequest<Item>({}, {{"score", true}}));
  TableDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_TRUE(controller.performFetch());
  delegate.table = tableOf(controller);
  // Setting the same value still counts as a change: exactly one Update report, with the item
  // still the only row of the only section.
  item->setScore(1);
  env.loop().runPending();
  EXPECT_EQ(delegate.updates, 1);
  EXPECT_EQ(controller.numberOfSections(), 1u);
  EXPECT_EQ(controller.objectAtIndexPath({0, 0}), item);
}

// Changes the controller places in hand, each from the same start: folders "a" to "c" with
// items of scores 10, 20, ..., 90; listed are scores under 80, sectioned by title, highest
// score first within a title.
struct PlacedChange {
  const char* name;
  std::function<void(ObjectContext&, const std::vector<Item*>&)> change;
};

// Lets gtest print a case by its name instead of the bytes of its std::function.
void PrintTo(const PlacedChange& change, std::ostream* out) {
  *out << change.name;
}

class PlacedChangeTest : public ::testing::TestWithParam<PlacedChange> {};

TEST_P(PlacedChangeTest, GivesTheRowsOfAFetch) {
  qn::test::TestEnvironment env;
  auto coordinator = std::make_shared<PersistentStoreCoordinator>(makeTestModel(2));
  ASSERT_TRUE(coordinator->addStore(env.dir() / "Test.sqlite"));
  ObjectContext context(coordinator);
  std::vector<Item*> items;
  // Titles cycle a, b, c and scores run 10 to 90, so the listed rows are a: 70, 40, 10; b: 50, 20;
  // c: 60, 30, while 80 and 90 are filtered out.
  for (int i = 0; i < 9; ++i) {
    auto* item = context.insert<Item>();
    item->setTitle(std::string(1, static_cast<char>('a' + i % 3)));
    item->setScore(10 * (i + 1));
    items.push_back(item);
  }
  ASSERT_TRUE(context.save());
  FetchedResultsController<Item> controller(
      context,
      FetchRequest<Item>(Predicate::lt("score", 80), {{"title", true, true}, {"score", false}}),
      "title");
  TableDelegate delegate;
  controller.setDelegate(&delegate);
  ASSERT_TRUE(controller.performFetch());
  delegate.table = tableOf(controller);

  // Checked twice: once after the loop turn that reports the unsaved change, then again after
  // saving, which must leave the table consistent too.
  GetParam().change(context, items);
  env.loop().runPending();
  EXPECT_EQ(delegate.table, tableOf(controller));
  expectLikeAFetch(controller, "before the save");
  ASSERT_TRUE(context.save());
  env.loop().runPending();
  EXPECT_EQ(delegate.table, tableOf(controller));
  expectLikeAFetch(controller, "after the save");
}

Item* newItem(ObjectContext& context, const char* title, std::int64_t score) {
  auto* item = context.insert<Item>();
  item->setTitle(title);
  item->setScore(score);
  return item;
}

INSTANTIATE_TEST_SUITE_P(
    FetchedResultsController, PlacedChangeTest,
    ::testing::Values(
        PlacedChange{"InsertThatMatches", [](auto& c, auto&) { newItem(c, "b", 45); }},
        PlacedChange{"InsertThatDoesNotMatch", [](auto& c, auto&) { newItem(c, "b", 85); }},
        PlacedChange{"InsertOfANewSection", [](auto& c, auto&) { newItem(c, "d", 5); }},
        PlacedChange{"InsertTiedWithAStoredRow", [](auto& c, auto&) { newItem(c, "a", 40); }},
        PlacedChange{"InsertsTiedWithEachOther",
                     [](auto& c, auto&) {
                       // Three inserts that tie with each other and with the stored c 30 on both
                       // sort keys.
                       for (int i = 0; i < 3; ++i) newItem(c, "c", 30);
                     }},
        PlacedChange{"UpperCaseTitleSortsWithItsLowerCase",
                     [](auto& c, auto&) { newItem(c, "B", 55); }},
        PlacedChange{"ScoreRaisedPastTheBoundLeaves",
                     [](auto&, auto& items) { items[0]->setScore(95); }},
        PlacedChange{"ScoreLoweredUnderTheBoundComesIn",
                     [](auto&, auto& items) { items[8]->setScore(1); }},
        PlacedChange{"ScoreChangeMovesWithinItsSection",
                     [](auto&, auto& items) { items[0]->setScore(75); }},
        PlacedChange{"TitleChangeMovesToAnotherSection",
                     [](auto&, auto& items) { items[1]->setTitle("c"); }},
        PlacedChange{"LastOfASectionLeaves",
                     [](auto&, auto& items) {
                       // Both listed c items move to a, and c 90 stays unlisted, so section c
                       // empties and a becomes 70, 60, 40, 30, 10.
                       for (int i : {2, 5}) items[static_cast<std::size_t>(i)]->setTitle("a");
                     }},
        PlacedChange{"Delete", [](auto& c, auto& items) { c.deleteObject(items[3]); }},
        PlacedChange{"DeleteRolledBack",
                     [](auto& c, auto& items) {
                       c.deleteObject(items[3]);
                       // Processing the delete first makes the rollback undo a change that has
                       // already been reported, not just a pending one.
                       c.processPendingChanges();
                       c.rollback();
                     }},
        PlacedChange{"InsertRolledBack",
                     [](auto& c, auto&) {
                       newItem(c, "a", 1);
                       c.processPendingChanges();
                       c.rollback();
                     }},
        PlacedChange{"ManyAtOnceAreFetched",
                     [](auto& c, auto&) {
                       // 300 inserts in a single loop turn, odd i into a and even i into a new
                       // section e, with scores i % 100, so some fall at or above the bound.
                       for (int i = 0; i < 300; ++i) newItem(c, i % 2 ? "a" : "e", i % 100);
                     }}),
    [](const ::testing::TestParamInfo<PlacedChange>& row) { return row.param.name; });

}  // namespace
}  // namespace qn::store::test
