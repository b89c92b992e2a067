#pragma once
// Draws a table view: a list of its sections' header rows and cells, with the table's footer
// view below. The list is rebuilt from the table after each reload or batch; a row's cell is
// asked of the table only when the list first shows that row (a list of thousands shows a
// dozen), and kept until the next reload or batch.
#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ui/TableView.h"
#include "qt/ViewWidget.h"

namespace qn::qt {

class TableModel : public QAbstractListModel {
 public:
  enum Role {
    DetailRole = Qt::UserRole + 1,
    AccessoryRole,
    HeaderRole,
    StyleRole,
    DetailColorRole,
    ImageNameRole,
    // The frames of a row's animation (a string list) and one cycle's length in ms.
    FramesRole,
    CycleRole,
    AlignmentRole,
    // The image is a control of its own (a bool), and what it does (its tool tip).
    ImageControlRole,
    ImageHintRole
  };
  struct Entry {
    bool header = false;
    ui::IndexPath path;
  };

  void setTable(std::weak_ptr<ui::TableView> table) { table_ = std::move(table); }
  // Called when a cell built for the list has a frame animation.
  void setAnimatedCellSeen(std::function<void()> seen) { animatedCellSeen_ = std::move(seen); }
  void refresh();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  const Entry& entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
  int rowOf(ui::IndexPath ip) const;

 private:
  const ui::TableCell& cellAt(std::size_t i) const;

  std::weak_ptr<ui::TableView> table_;
  std::function<void()> animatedCellSeen_;
  std::vector<Entry> entries_;
  std::vector<QString> headers_;
  mutable std::vector<std::optional<ui::TableCell>> cells_;  // built on first use
};

class CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(double scale, QObject* parent)
      : QStyledItemDelegate(parent), scale_(scale) {
    clock_.start();
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a row drawn in `row` shows its image: what a click on the image hits.
  QRect imageArea(const QRect& row) const;
  double rowHeight = 44;
  // Some row of the list has shown an image: rows without one keep its room from then on.
  bool imageColumn = false;
  // The colour of a selected row, the same pale yellow the screens mark a chosen row with.
  static inline const QColor kSelectedRow{255, 255, 191};

 private:
  void paintDetail(QPainter* p, const QRect& area, const QString& text) const;
  void paintAccessory(QPainter* p, const QRect& r, ui::CellAccessory accessory) const;

  double scale_;
  QElapsedTimer clock_;
};

class TableWidget : public ViewWidget {
 public:
  TableWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent = nullptr);
  void sync();
  QListView* list() const { return list_; }
  QWidget* footerHost() const { return footer_; }
  const TableModel& model() const { return model_; }
  // Where the keyboard was in a list. A screen that comes back from under another gets a new
  // list; it goes on from the row its last list's keyboard was on and, when that list had the
  // keyboard, takes it back as it was.
  struct KeyboardPlace {
    std::optional<ui::IndexPath> row;  // the keyboard's row
    bool focused = false;              // the list had the keyboard
    bool rowShown = false;             // and showed its row (the keyboard moved there)
  };
  // `focus`: the widget that had the keyboard.
  KeyboardPlace keyboardPlace(const QWidget* focus) const;
  void resumeKeyboard(const KeyboardPlace& place) {
    resumeAt_ = place.row;
    resumeRowShown_ = place.rowShown;
  }
  // Gives the list the keyboard, its row shown as it was when the last list had it.
  void takeKeyboardBack();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void fitList();
  void noteImagesInView();
  void clicked(const QModelIndex& index);
  // The row at `at` (in the list's viewport) when `at` lies on its image and the image is a
  // control; else an invalid index.
  QModelIndex imageControlAt(const QPoint& at) const;
  void holdEvent(QEvent* e);
  TableModel model_;
  std::optional<ui::IndexPath> seenSelected_;  // the screen's chosen row, as last synced
  std::optional<ui::IndexPath> resumeAt_;      // taken up by the first sync
  bool resumeRowShown_ = false;
  CellDelegate* delegate_;
  QListView* list_;
  QWidget* footer_;
  QTimer frames_;  // repaints while a row animates
  // Press and hold: a row held this long without moving gets the table's long press, and the
  // release that ends the hold is no tap.
  static constexpr int kHoldMs = 1250;
  QTimer hold_;
  QPoint heldAt_;
  bool holdFired_ = false;
  int seenReloads_ = -1, seenBatches_ = -1, seenScrolls_ = 0;
};

}  // namespace qn::qt
