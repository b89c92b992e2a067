// The list base over a results controller: the table stays equal to the results through
// bursts of changes, empty lists show their help, the selection follows deletions.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "Controllers/BaseFetchedResultsTableController.h"
#include "TestEnvironment.h"
#include "TestModel.h"
#include "platform/Log.h"

namespace qn {
namespace {

using store::test::Item;

class ItemList : public BaseFetchedResultsTableController<Item> {
 public:
  // newFetchedResultsController dereferences managedObjectContext(), so the context has to be set
  // here, before list() calls view() on the new object.
  ItemList(store::ObjectContext& context, std::string sectionKey) : key_(std::move(sectionKey)) {
    setManagedObjectContext(&context);
  }
  std::unique_ptr<Results> newFetchedResultsController() override {
    std::vector<store::SortDescriptor> sort = {{"score", true}};
    // When sectioned, the section key is sorted ahead of score, so objects with equal titles sit
    // next to each other and form one section, with rows ascending by score inside it; unsectioned
    // lists sort by score alone.
    if (!key_.empty()) sort.insert(sort.begin(), {key_, true});
    auto r = std::make_unique<Results>(*managedObjectContext(), store::FetchRequest<Item>({}, sort),
                                       key_);
    // The list is the delegate, so the results controller reports its changes to the base class,
    // which turns them into table updates.
    r->setDelegate(this);
    return r;
  }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    // The view's int section and row are cast to the results' size_t indices; a null object or an
    // item without a title both give an empty cell text.
    auto* item = fetchedResultsController()->objectAtIndexPath(
        {static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)});
    c.text = item ? item->title().value_or("") : "";
    return c;
  }
  // Returning nullopt means no help text; EmptyListsAndTheirHelp resets `help` and then expects no
  // footer.
  std::optional<std::string> textWhenEmpty() override { return help; }
  std::optional<std::string> help = std::string("Add someone with +.");

 private:
  std::string key_;
};

class FetchedTable : public ::testing::Test {
 protected:
  FetchedTable() {
    // The constructor body runs after all members are initialised, so the coordinator exists here
    // and the store is added before any test fetches or saves.
    EXPECT_TRUE(coordinator->addStore(env.dir() / "Test.sqlite"));
    setLogSink([](std::string_view) {});
  }
  // Restores the log sink that the constructor replaced with one that drops every message.
  ~FetchedTable() override { setLogSink(nullptr); }

  std::shared_ptr<ItemList> list(const std::string& key) {
    auto l = std::make_shared<ItemList>(context, key);
    // Loads the table at once, so it holds the initial fetch before a test makes any change.
    l->view();
    return l;
  }
  Item* add(const std::string& title, int score) {
    auto* item = context.insert<Item>();
    item->setTitle(title);
    item->setScore(score);
    return item;
  }
  // Runs the environment loop's pending work; the tests call it after their changes and before
  // they check the table.
  void turn() { env.loop().runPending(); }
  // The table shows exactly what the results hold (one pinned section when unsectioned).
  void expectInStep(ItemList& l, const std::string& where) {
    auto& table = l.tableView();
    auto* results = l.fetchedResultsController();
    EXPECT_EQ(table.inconsistencyCount(), 0) << where;
    // An unsectioned list keeps one section even when empty, so only its row count is compared
    // with the flat object list.
    if (results->sectionNameKeyPath().empty()) {
      ASSERT_EQ(table.numberOfSections(), 1) << where;
      EXPECT_EQ(static_cast<std::size_t>(table.numberOfRows(0)),
                results->fetchedObjectList().size())
          << where;
      return;
    }
    // ASSERT stops before the per-section loop when the section counts differ, because indexing
    // sections that are missing from the table would be meaningless.
    ASSERT_EQ(static_cast<std::size_t>(table.numberOfSections()), results->numberOfSections())
        << where;
    for (std::size_t s = 0; s < results->numberOfSections(); ++s)
      EXPECT_EQ(static_cast<std::size_t>(table.numberOfRows(static_cast<int>(s))),
                results->numberOfObjects(s))
          << where << " section " << s;
  }

  // Members are built in declaration order: the environment first, then the coordinator, then the
  // context that holds it.
  test::TestEnvironment env;
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator =
      std::make_shared<store::PersistentStoreCoordinator>(store::test::makeTestModel(2));
  store::ObjectContext context{coordinator};
};

TEST_F(FetchedTable, BurstsOfChangesKeepTheTableInStep) {
  // The same random bursts run once with an unsectioned list and once with one sectioned by title.
  for (const std::string key : {"", "title"}) {
    auto l = list(key);
    // A fixed seed makes every run produce the same sequence of changes, so a failing round
    // repeats.
    std::mt19937 random(11);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 60; ++round) {
      // Each round makes 1 to 5 changes, because pick(5) returns a value from 0 to 4.
      for (int change = 0, n = 1 + pick(5); change < n; ++change) {
        auto all = context.fetch(store::FetchRequest<Item>());
        auto any = [&] {
          return all[static_cast<std::size_t>(pick(static_cast<int>(all.size())))];
        };
        // With no objects only case 0 (insert) can run, since any() would index an empty vector;
        // titles come from 'a' to 'd', so edits move rows between sections, and scores from 0 to
        // 49 reorder rows.
        switch (all.empty() ? 0 : pick(4)) {
          case 0:
            add(std::string(1, static_cast<char>('a' + pick(4))), pick(50));
            break;
          case 1:
            context.deleteObject(any());
            break;
          case 2:
            any()->setScore(pick(50));
            break;
          default:
            any()->setTitle(std::string(1, static_cast<char>('a' + pick(4))));
        }
      }
      // Rounds 0, 4, 8 and so on save, so the list sees both saved and unsaved changes.
      if (round % 4 == 0) {
        ASSERT_TRUE(context.save());
      }
      turn();
      expectInStep(*l, "key '" + key + "' round " + std::to_string(round));
    }
    // Empty it: the last row of the last section goes.
    for (auto* item : context.fetch(store::FetchRequest<Item>())) context.deleteObject(item);
    turn();
    expectInStep(*l, "key '" + key + "' emptied");
    // Saving leaves the store empty, so the sectioned pass starts from nothing.
    ASSERT_TRUE(context.save());
  }
}

TEST_F(FetchedTable, DeletingTheLastRowOfASectionedList) {
  auto l = list("title");
  auto* only = add("a", 1);
  turn();
  EXPECT_EQ(l->tableView().numberOfSections(), 1);
  context.deleteObject(only);
  turn();
  EXPECT_EQ(l->tableView().inconsistencyCount(), 0);
  // A sectioned list shows no sections when it has no objects, so removing the only row must also
  // remove its section.
  EXPECT_EQ(l->tableView().numberOfSections(), 0);
}

TEST_F(FetchedTable, EmptyListsAndTheirHelp) {
  auto plain = list("");
  auto sectioned = list("title");
  EXPECT_EQ(plain->tableView().numberOfSections(), 1);
  EXPECT_EQ(plain->tableView().numberOfRows(0), 0);
  ASSERT_TRUE(plain->tableView().tableFooterView());
  EXPECT_EQ(sectioned->tableView().numberOfSections(), 0);

  auto* help = plain->tableView().tableFooterView()->find("helpText");
  ASSERT_TRUE(help);
  EXPECT_EQ(static_cast<ui::Label*>(help)->text(), "Add someone with +.");
  // The help footer is as wide as the table.
  EXPECT_EQ(plain->tableView().tableFooterView()->frame().width, plain->tableView().frame().width);

  add("a", 1);
  turn();
  EXPECT_FALSE(plain->tableView().tableFooterView()) << "the first object removes the help";
  auto silent = list("");
  silent->help.reset();
  silent->updateHelpText();
  EXPECT_FALSE(silent->tableView().tableFooterView());
}

TEST_F(FetchedTable, MassUpdateReloadsOncePerBatch) {
  auto l = list("title");
  // While a mass update is on, each turn that carries changes costs one full reload and no batch
  // updates: the five inserts and the single insert give two reloads in total, not six.
  l->beginMassUpdate();
  const int reloads = l->tableView().reloadCount();
  for (int i = 0; i < 5; ++i) add("b", i);
  turn();
  add("c", 9);
  turn();
  EXPECT_EQ(l->tableView().reloadCount(), reloads + 2);
  EXPECT_EQ(l->tableView().batchCount(), 0);
  expectInStep(*l, "mass update");
}

TEST_F(FetchedTable, DeletingTheSelectionClearsIt) {
  auto l = list("");
  auto* keep = add("a", 1);
  auto* chosen = add("b", 2);
  ASSERT_TRUE(context.save());
  // The observer passes each context change to the list; the selection logic works from these
  // changes, and the observer is removed at the end of the test.
  int observer = context.addChangeObserver(
      [&](const store::ChangeSet& c) { l->managedObjectContextDidChange(c); });
  l->setSelectedObject(chosen->objectID());
  context.deleteObject(keep);
  turn();
  // Deleting a different object leaves the selection alone.
  EXPECT_TRUE(l->selectedObject());
  const auto chosenID = chosen->objectID();
  context.deleteObject(chosen);
  turn();
  EXPECT_FALSE(l->selectedObject()) << "was " << chosenID.entity;
  context.removeChangeObserver(observer);
}

TEST_F(FetchedTable, RefreshFromAnotherThreadFetchesLaterOnMain) {
  auto l = list("");
  l->tableView();
  const int reloads = l->tableView().reloadCount();
  // refreshData runs on a worker thread, and the reload is expected only after the main loop
  // turns, exactly once.
  std::thread worker([&] { l->refreshData(); });
  worker.join();
  EXPECT_EQ(l->tableView().reloadCount(), reloads) << "nothing happens on the worker";
  turn();
  EXPECT_EQ(l->tableView().reloadCount(), reloads + 1);

  l->didReceiveMemoryWarning();
  add("z", 1);
  ASSERT_TRUE(context.save());
  // After the memory warning, the table must still match the results once it reloads.
  l->tableView().reloadData();
  expectInStep(*l, "after a memory warning");
}

}  // namespace
}  // namespace qn
