// The table checks every batch of changes against its data source, as the platform does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/ui/TableView.h"

namespace qn::ui {
namespace {

// Serves the table as both data source and delegate: counts and cells come straight from data,
// indexed by section then row, with no bounds check, so the table must ask only for rows that data
// holds.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<std::string>> data;
  std::vector<IndexPath> selected, deleted;
  int numberOfSections(TableView&) override { return static_cast<int>(data.size()); }
  int numberOfRows(TableView&, int s) override {
    return static_cast<int>(data[static_cast<std::size_t>(s)].size());
  }
  TableCell cellForRow(TableView&, IndexPath ip) override {
    TableCell c;
    c.text = data[static_cast<std::size_t>(ip.section)][static_cast<std::size_t>(ip.row)];
    return c;
  }
  // Row 0 of every section is never editable; edits and selections are only recorded, in order.
  bool canEditRow(TableView&, IndexPath ip) override { return ip.row > 0; }
  void commitEditing(TableView&, EditingStyle, IndexPath ip) override { deleted.push_back(ip); }
  void didSelectRow(TableView&, IndexPath ip) override { selected.push_back(ip); }
};

// One batch: the data the source holds when the changes run, the calls that report them, and
// whether the table should find them consistent.
struct BatchCase {
  const char* name;
  std::vector<std::vector<std::string>> after;
  std::function<void(TableView&)> changes;
  bool consistent;
};

TEST(TableView, BatchesAreCheckedAgainstTheDataSource) {
  const std::vector<std::vector<std::string>> before = {{"a", "b"}, {"c"}};
  const BatchCase cases[] = {
      {"insert a row",
       {{"a", "x", "b"}, {"c"}},
       [](TableView& t) {
         t.insertRows({{0, 1}});
       },
       true},
      {"delete the last row of a section, keeping the section",
       {{"a", "b"}, {}},
       [](TableView& t) {
         // Outside beginUpdates one call is a batch of its own: section 1 stays, with no rows.
         t.deleteRows({{1, 0}});
       },
       true},
      {"delete the last row and its section",
       {{"a", "b"}},
       [](TableView& t) {
         t.beginUpdates();
         t.deleteRows({{1, 0}});
         // Both calls go in one batch, so the table checks the end state, one section, only at
         // endUpdates.
         t.deleteSections({1});
         t.endUpdates();
       },
       true},
      {"delete the last row but not its section",
       {{"a", "b"}},
       [](TableView& t) {
         // The data lost section 1, but the table was told only of a row: two sections expected,
         // one found.
         t.deleteRows({{1, 0}});
       },
       false},
      {"move across sections",
       {{"a"}, {"b", "c"}},
       [](TableView& t) {
         // b leaves section 0 for the top of section 1, so counts of 2 and 1 become 1 and 2.
         t.moveRow({0, 1}, {1, 0});
       },
       true},
      {"insert a section with rows",
       {{"a", "b"}, {"n"}, {"c"}},
       [](TableView& t) { t.insertSections({1}); },
       true},
      {"deletes use old indices, inserts new ones",
       {{"b", "z"}, {"c"}},
       [](TableView& t) {
         t.beginUpdates();
         // Inserts use the new index 0,1 (z) and deletes the old index 0,0 (a): a, b becomes b, z.
         t.insertRows({{0, 1}});
         t.deleteRows({{0, 0}});
         t.endUpdates();
       },
       true},
      {"a row added without a report", {{"a", "b", "x"}, {"c"}}, [](TableView&) {}, true},
      {"a row added without a report, then another change",
       {{"a", "b", "x"}, {"c", "y"}},
       [](TableView& t) {
         // The unreported x leaves section 0 with three rows where the batch expects two.
         t.insertRows({{1, 1}});
       },
       false},
      {"deleting a row that is not shown",
       {{"a", "b"}, {"c"}},
       [](TableView& t) {
         t.beginUpdates();
         // Section 1 held one row, so row 4 does not exist in the old counts.
         t.deleteRows({{1, 4}});
         t.endUpdates();
       },
       false},
  };
  for (const auto& c : cases) {
    auto rows = std::make_shared<Rows>();
    // Every case loads the same two sections, then swaps in the after data before the changes run,
    // so the table compares what it was told with the new counts.
    rows->data = before;
    auto table = std::make_shared<TableView>();
    table->setDataSource(rows);
    table->reloadData();
    rows->data = c.after;
    // The log sink is silenced only while the changes run, then reset with null.
    setLogSink([](std::string_view) {});
    c.changes(*table);
    setLogSink(nullptr);
    EXPECT_EQ(table->inconsistencyCount() == 0, c.consistent) << c.name;
    if (!c.consistent) continue;
    // A batch without a report (the "without a report" case) leaves the old counts shown.
    if (table->batchCount() == 0) continue;
    // Checked only for consistent batches that the table counted.
    ASSERT_EQ(table->numberOfSections(), static_cast<int>(c.after.size())) << c.name;
    for (int s = 0; s < table->numberOfSections(); ++s)
      EXPECT_EQ(table->numberOfRows(s),
                static_cast<int>(c.after[static_cast<std::size_t>(s)].size()))
          << c.name;
  }
}

TEST(TableView, AMismatchReloadsSoTheTableShowsTheData) {
  auto rows = std::make_shared<Rows>();
  rows->data = {{"a"}};
  auto table = std::make_shared<TableView>();
  table->setDataSource(rows);
  table->reloadData();
  rows->data = {{"a", "b", "c"}};
  setLogSink([](std::string_view) {});
  // One row is reported, but the source now has three: the table counts one mismatch and then
  // shows all three rows and their cells.
  table->insertRows({{0, 1}});
  setLogSink(nullptr);
  EXPECT_EQ(table->inconsistencyCount(), 1);
  EXPECT_EQ(table->numberOfRows(0), 3);
  EXPECT_EQ(table->cell({0, 2}).text, "c");
}

TEST(TableView, SelectionAccessoryAndDelete) {
  auto rows = std::make_shared<Rows>();
  rows->data = {{"a", "b"}};
  auto table = std::make_shared<TableView>();
  table->setDataSource(rows);
  table->setDelegate(rows);
  table->reloadData();
  table->userSelectedRow({0, 1});
  // Row 9 is outside the data: no delegate call is made, and the selection stays at 0,1.
  table->userSelectedRow({0, 9});
  EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 1}}));
  EXPECT_EQ(table->selectedRow(), std::optional<IndexPath>({0, 1}));
  table->userDeletedRow({0, 0});  // not editable
  // Row 1 is editable, so its deletion reaches commitEditing; the test then takes it out of data
  // itself and reports it, which clears the selection on that row.
  table->userDeletedRow({0, 1});
  EXPECT_EQ(rows->deleted, (std::vector<IndexPath>{{0, 1}}));
  rows->data = {{"a"}};
  table->deleteRows({{0, 1}});
  EXPECT_FALSE(table->selectedRow());
}

}  // namespace
}  // namespace qn::ui
