/*
 * Keeps a cached count of rows per section in rows_ and answers every row and section query from
 * that cache rather than from the data source. The cache changes only in reloadData, which asks
 * the source for everything, or in apply. Each insert, delete, reload or move call is added to
 * pending_ through change. When the outermost endUpdates is reached, checkBatch works out what the
 * source should now report and compares it with what the source does report. A batch that does not
 * match is never applied; the table reloads in full instead.
 */
#include "platform/ui/TableView.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/Log.h"
#include "platform/ThreadCheck.h"

namespace qn::ui {

void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  changed();
}

void TableView::setTableFooterView(std::shared_ptr<View> footer) {
  footer_ = std::move(footer);
  changed();
}

void TableView::setEditing(bool on, bool /*animated*/) {
  QN_CHECK_MAIN_THREAD();
  if (on == editing_) return;
  editing_ = on;
  changed();
}

int TableView::numberOfRows(int section) const {
  // A section outside the cache has zero rows, so validRow is false for any row in it.
  if (section < 0 || section >= numberOfSections()) return 0;
  return rows_[static_cast<std::size_t>(section)];
}

bool TableView::validRow(IndexPath ip) const {
  return ip.row >= 0 && ip.row < numberOfRows(ip.section);
}

TableCell TableView::cell(IndexPath ip) {
  auto ds = source();
  // With no data source or a row that is not shown, this is a default TableCell, and that default
  // is selectable.
  if (!ds || !validRow(ip)) return {};
  return ds->cellForRow(*this, ip);
}

std::optional<std::string> TableView::headerTitle(int section) {
  auto ds = source();
  if (!ds || section < 0 || section >= numberOfSections()) return {};
  return ds->titleForHeader(*this, section);
}

std::vector<std::string> TableView::sectionIndexTitles() {
  auto ds = source();
  return ds ? ds->sectionIndexTitles(*this) : std::vector<std::string>{};
}

bool TableView::canEditRow(IndexPath ip) {
  auto ds = source();
  return ds && validRow(ip) && ds->canEditRow(*this, ip);
}

void TableView::reloadData() {
  QN_CHECK_MAIN_THREAD();
  rows_.clear();
  if (auto ds = source()) {
    // Negative counts from the source are clamped to zero, so rows_ never holds a negative value.
    int sections = std::max(0, ds->numberOfSections(*this));
    for (int s = 0; s < sections; ++s) rows_.push_back(std::max(0, ds->numberOfRows(*this, s)));
  }
  // A selection whose row disappeared in the reload is dropped rather than left pointing past the
  // end.
  if (selected_ && !validRow(*selected_)) selected_.reset();
  ++reloads_;
  changed();
}

void TableView::beginUpdates() {
  QN_CHECK_MAIN_THREAD();
  ++depth_;
}

void TableView::endUpdates() {
  QN_CHECK_MAIN_THREAD();
  // An endUpdates with no matching beginUpdates does nothing, and inner pairs only unwind the
  // depth.
  if (depth_ == 0) return;
  if (--depth_ > 0) return;
  // pending_ is cleared before apply, so the next batch starts empty whatever the moved-from sets
  // still hold.
  Batch b = std::move(pending_);
  pending_ = {};
  apply(b);
}

// A change made outside begin/end is applied at once, as its own batch.
template <class F>
void TableView::change(F&& add) {
  // Inside an open begin/end this only adds to pending_; outside one, the depth goes from 0 to 1
  // and back, so the change is applied at once.
  beginUpdates();
  add(pending_);
  endUpdates();
}

void TableView::insertSections(const std::set<int>& s, RowAnimation) {
  change([&](Batch& b) { b.insertSections.insert(s.begin(), s.end()); });
}
void TableView::deleteSections(const std::set<int>& s, RowAnimation) {
  change([&](Batch& b) { b.deleteSections.insert(s.begin(), s.end()); });
}
void TableView::reloadSections(const std::set<int>& s, RowAnimation) {
  change([&](Batch& b) { b.reloadSections.insert(s.begin(), s.end()); });
}
void TableView::insertRows(const std::vector<IndexPath>& r, RowAnimation) {
  change([&](Batch& b) { b.insertRows.insert(r.begin(), r.end()); });
}
void TableView::deleteRows(const std::vector<IndexPath>& r, RowAnimation) {
  change([&](Batch& b) { b.deleteRows.insert(r.begin(), r.end()); });
}
void TableView::reloadRows(const std::vector<IndexPath>& r, RowAnimation) {
  change([&](Batch& b) { b.reloadRows.insert(r.begin(), r.end()); });
}
void TableView::moveRow(IndexPath from, IndexPath to) {
  change([&](Batch& b) { b.moves.emplace_back(from, to); });
}

std::optional<std::string> TableView::checkBatch(const Batch& b, std::vector<int>& after) {
  auto ds = source();
  if (!ds) return "no data source";
  // Deletes, reloads and move sources name rows as they were, so they are checked against the old
  // counts before the source is asked again.
  const int oldN = numberOfSections();
  auto inOld = [&](int s) { return s >= 0 && s < oldN; };
  for (int s : b.deleteSections)
    if (!inOld(s)) return fmt::format("deleting section {} of {}", s, oldN);
  for (int s : b.reloadSections)
    if (!inOld(s)) return fmt::format("reloading section {} of {}", s, oldN);
  for (const auto& ip : b.deleteRows)
    if (!validRow(ip))
      return fmt::format("deleting row {}.{} that is not shown", ip.section, ip.row);
  for (const auto& ip : b.reloadRows)
    if (!validRow(ip))
      return fmt::format("reloading row {}.{} that is not shown", ip.section, ip.row);
  for (const auto& [from, to] : b.moves)
    if (!validRow(from))
      return fmt::format("moving row {}.{} that is not shown", from.section, from.row);

  const int newN = std::max(0, ds->numberOfSections(*this));
  // For example, with 3 old sections, deleting {1} and inserting {0, 2} the source must now report
  // 3 - 1 + 2 = 4 sections.
  const int expectedN =
      oldN - static_cast<int>(b.deleteSections.size()) + static_cast<int>(b.insertSections.size());
  if (newN != expectedN)
    return fmt::format("{} sections after the update, {} expected", newN, expectedN);
  for (int s : b.insertSections)
    if (s < 0 || s >= newN) return fmt::format("inserting section {} of {}", s, newN);

  after.assign(static_cast<std::size_t>(newN), 0);
  int old = 0;
  // Pairs each new section with the old one it came from. With 3 old sections, deleting {1} and
  // inserting {0}: new 0 is inserted and uses no old section, new 1 is old 0, and new 2 skips
  // deleted 1 and is old 2.
  for (int ns = 0; ns < newN; ++ns) {
    const int actual = std::max(0, ds->numberOfRows(*this, ns));
    after[static_cast<std::size_t>(ns)] = actual;
    if (b.insertSections.count(ns)) continue;
    while (b.deleteSections.count(old)) ++old;
    const int os = old++;
    // Inserted and reloaded sections may report any row count; only sections carried over
    // unchanged are checked.
    if (b.reloadSections.count(os)) continue;
    auto inSection = [](const std::set<IndexPath>& set, int s) {
      return static_cast<int>(std::count_if(set.begin(), set.end(),
                                            [s](const IndexPath& ip) { return ip.section == s; }));
    };
    // A move counts as leaving its source section and entering its target section. A move inside
    // one section counts once each way, which leaves the total unchanged.
    int movedOut = 0, movedIn = 0;
    for (const auto& [from, to] : b.moves) {
      movedOut += from.section == os;
      movedIn += to.section == ns;
    }
    // For example, old 5 rows, 1 deleted, 1 moved out, 2 inserted: 5 - 1 - 1 + 2 + 0 = 5 rows
    // expected.
    const int expected = rows_[static_cast<std::size_t>(os)] - inSection(b.deleteRows, os) -
                         movedOut + inSection(b.insertRows, ns) + movedIn;
    if (actual != expected)
      return fmt::format("section {} has {} rows after the update, {} expected", ns, actual,
                         expected);
  }
  // Inserts name rows as they will be, so they can only be checked once the new counts are known.
  for (const auto& ip : b.insertRows)
    if (ip.section < 0 || ip.section >= newN || ip.row < 0 ||
        ip.row >= after[static_cast<std::size_t>(ip.section)])
      return fmt::format("inserting row {}.{} beyond the new rows", ip.section, ip.row);
  return std::nullopt;
}

void TableView::apply(const Batch& b) {
  std::vector<int> after;
  // The fallback reloadData rebuilds rows_ from the source, so a refused batch raises
  // inconsistencies_ and reloads_ but not batches_.
  if (auto problem = checkBatch(b, after)) {
    ++inconsistencies_;
    log("TableView: invalid update ({}); reloading the whole table", *problem);
    reloadData();
    return;
  }
  // Rows shift under any structural change; the highlight is dropped rather than misplaced.
  if (!b.insertSections.empty() || !b.deleteSections.empty() || !b.insertRows.empty() ||
      !b.deleteRows.empty() || !b.moves.empty())
    selected_.reset();
  // A batch that holds only reloads keeps the selection, because no row changes its place.
  rows_ = std::move(after);
  ++batches_;
  changed();
}

void TableView::selectRow(std::optional<IndexPath> ip) {
  QN_CHECK_MAIN_THREAD();
  // Selecting a row that is not shown counts as clearing the selection.
  if (ip && !validRow(*ip)) ip.reset();
  if (ip == selected_) return;
  selected_ = ip;
  changed();
}

void TableView::scrollToRow(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  if (!validRow(ip)) return;
  scrolledTo_ = ip;
  ++scrolls_;
  changed();
}

void TableView::userSelectedRow(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  // The selection is set before the delegate hears of it, so didSelectRow already sees the new
  // selectedRow.
  if (!validRow(ip) || !cell(ip).selectable) return;
  selectRow(ip);
  if (auto d = delegate_.lock()) d->didSelectRow(*this, ip);
}

void TableView::userTappedAccessory(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  if (!validRow(ip)) return;
  if (auto d = delegate_.lock()) d->accessoryButtonTapped(*this, ip);
}

void TableView::userTappedImage(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  if (!validRow(ip) || !cell(ip).imageIsControl) return;
  if (auto d = delegate_.lock()) d->imageTapped(*this, ip);
}

void TableView::userDeletedRow(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  auto ds = source();
  if (!ds || !canEditRow(ip)) return;
  auto d = delegate_.lock();
  // With no delegate, deletion is allowed. With a delegate, it must answer Delete. The table's
  // counts change only if the source then reports the deletion or reloads.
  if (d && d->editingStyleForRow(*this, ip) != EditingStyle::Delete) return;
  ds->commitEditing(*this, EditingStyle::Delete, ip);
}

void TableView::userLongPressedRow(IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  if (!validRow(ip)) return;
  if (auto d = delegate_.lock()) d->didLongPressRow(*this, ip);
}

std::optional<std::string> TableView::longPressTitle(IndexPath ip) {
  auto d = delegate_.lock();
  if (!d || !validRow(ip)) return std::nullopt;
  return d->longPressTitle(*this, ip);
}

}  // namespace qn::ui
