#pragma once
// A table of sections and rows fed by a data source. The table keeps the counts it shows;
// batches of row and section changes are checked against the data source the way the
// platform checks them, so a list that reports changes wrongly is caught. A mismatch is
// logged and counted and the table reloads whole rather than showing wrong rows.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/TableCell.h"
#include "platform/ui/View.h"

namespace qn::ui {

class TableView;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSections(TableView&) { return 1; }
  virtual int numberOfRows(TableView&, int section) = 0;
  virtual TableCell cellForRow(TableView&, IndexPath) = 0;
  virtual std::optional<std::string> titleForHeader(TableView&, int /*section*/) { return {}; }
  virtual std::vector<std::string> sectionIndexTitles(TableView&) { return {}; }
  virtual bool canEditRow(TableView&, IndexPath) { return false; }
  virtual bool canMoveRow(TableView&, IndexPath) { return false; }
  virtual void commitEditing(TableView&, EditingStyle, IndexPath) {}
  virtual void moveRow(TableView&, IndexPath /*from*/, IndexPath /*to*/) {}
};

class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual void didSelectRow(TableView&, IndexPath) {}
  virtual void accessoryButtonTapped(TableView&, IndexPath) {}
  // A tap on the image of a row whose cell makes it a control (TableCell::imageIsControl).
  virtual void imageTapped(TableView&, IndexPath) {}
  virtual EditingStyle editingStyleForRow(TableView&, IndexPath) { return EditingStyle::Delete; }
  // A press held on a row. The desktop holds it with the mouse, or picks the row's context-menu
  // item titled by longPressTitle (none: no item).
  virtual void didLongPressRow(TableView&, IndexPath) {}
  virtual std::optional<std::string> longPressTitle(TableView&, IndexPath) { return {}; }
};

class TableView : public View {
 public:
  enum class Style { Plain, Grouped };
  explicit TableView(Style style = Style::Plain) : style_(style) {}
  Kind kind() const override { return Kind::TableView; }
  Style style() const { return style_; }

  // Not owned: the table only calls them while they live.
  void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d) { delegate_ = std::move(d); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h);
  const std::shared_ptr<View>& tableFooterView() const { return footer_; }
  void setTableFooterView(std::shared_ptr<View> footer);
  bool isEditing() const { return editing_; }
  void setEditing(bool on, bool animated = false);

  // What the table shows (as of its last reload or batch).
  int numberOfSections() const { return static_cast<int>(rows_.size()); }
  int numberOfRows(int section) const;
  TableCell cell(IndexPath ip);
  std::optional<std::string> headerTitle(int section);
  std::vector<std::string> sectionIndexTitles();
  bool canEditRow(IndexPath ip);

  void reloadData();
  // Changes between begin and end form one batch; outside, each call is its own batch.
  // Deletes and reloads name rows as they were, inserts as they will be.
  void beginUpdates();
  void endUpdates();
  void insertSections(const std::set<int>& sections, RowAnimation = RowAnimation::Fade);
  void deleteSections(const std::set<int>& sections, RowAnimation = RowAnimation::Fade);
  void reloadSections(const std::set<int>& sections, RowAnimation = RowAnimation::Fade);
  void insertRows(const std::vector<IndexPath>& rows, RowAnimation = RowAnimation::Fade);
  void deleteRows(const std::vector<IndexPath>& rows, RowAnimation = RowAnimation::Fade);
  void reloadRows(const std::vector<IndexPath>& rows, RowAnimation = RowAnimation::Fade);
  void moveRow(IndexPath from, IndexPath to);

  // Brings a row into view; the renderer scrolls to the latest request.
  void scrollToRow(IndexPath ip);
  const std::optional<IndexPath>& scrolledToRow() const { return scrolledTo_; }
  int scrollCount() const { return scrolls_; }

  const std::optional<IndexPath>& selectedRow() const { return selected_; }
  void selectRow(std::optional<IndexPath> ip);
  void deselectRow() { selectRow(std::nullopt); }

  // Input from the person (renderer) or a test.
  void userSelectedRow(IndexPath ip);
  void userTappedAccessory(IndexPath ip);
  // Only for a row whose image is a control; else nothing happens.
  void userTappedImage(IndexPath ip);
  void userDeletedRow(IndexPath ip);
  void userLongPressedRow(IndexPath ip);
  // The context-menu title for a held press on the row; none: the row has no such item.
  std::optional<std::string> longPressTitle(IndexPath ip);

  // Counters the renderer and tests read: whole reloads, applied batches, batches refused.
  int reloadCount() const { return reloads_; }
  int batchCount() const { return batches_; }
  int inconsistencyCount() const { return inconsistencies_; }

 private:
  struct Batch {
    std::set<int> insertSections, deleteSections, reloadSections;
    std::set<IndexPath> insertRows, deleteRows, reloadRows;
    std::vector<std::pair<IndexPath, IndexPath>> moves;
  };
  template <class F>
  void change(F&& add);
  void apply(const Batch& b);
  std::optional<std::string> checkBatch(const Batch& b, std::vector<int>& after);
  std::shared_ptr<TableViewDataSource> source() const { return dataSource_.lock(); }
  bool validRow(IndexPath ip) const;

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44;
  std::shared_ptr<View> footer_;
  bool editing_ = false;
  std::vector<int> rows_;  // rows per section, as shown
  int depth_ = 0;
  Batch pending_;
  std::optional<IndexPath> selected_, scrolledTo_;
  int scrolls_ = 0;
  int reloads_ = 0, batches_ = 0, inconsistencies_ = 0;
};

}  // namespace qn::ui
