#include "qt/TableWidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/Localization.h"
#include "qt/Images.h"

namespace qn::qt {

void TableModel::refresh() {
  beginResetModel();
  entries_.clear();
  cells_.clear();
  headers_.clear();
  if (auto t = table_.lock()) {
    for (int s = 0; s < t->numberOfSections(); ++s) {
      if (auto title = t->headerTitle(s); title && !title->empty()) {
        entries_.push_back({true, {s, 0}});
        cells_.push_back({});
        headers_.push_back(QString::fromStdString(*title));
      }
      for (int r = 0; r < t->numberOfRows(s); ++r) {
        entries_.push_back({false, {s, r}});
        cells_.push_back(t->cell({s, r}));
        headers_.push_back({});
      }
    }
  }
  endResetModel();
}

int TableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int TableModel::rowOf(ui::IndexPath ip) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i].header && entries_[i].path == ip) return static_cast<int>(i);
  return -1;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto i = static_cast<std::size_t>(index.row());
  const auto& cell = cells_[i];
  if (entries_[i].header) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return headers_[i];
    if (role == HeaderRole) return true;
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(cell.text);
    case DetailRole:
      return QString::fromStdString(cell.detailText);
    case AccessoryRole:
      return static_cast<int>(cell.accessory);
    case StyleRole:
      return static_cast<int>(cell.style);
    case HeaderRole:
      return false;
    case DetailColorRole:
      return toQColor(cell.detailColor, cell.alpha);
    case BusyRole:
      return !cell.animationImages.empty();
    case Qt::AccessibleTextRole:
      return QString::fromStdString(cell.accessibilityLabel.empty() ? cell.text
                                                                    : cell.accessibilityLabel);
    case Qt::AccessibleDescriptionRole:
      return QString::fromStdString(cell.accessibilityHint);
    case Qt::DecorationRole:
      return loadImage(cell.imageName);
    case Qt::ForegroundRole:
      return toQColor(cell.textColor, cell.alpha);
    case Qt::BackgroundRole:
      return toQColor(cell.background);
    default:
      return {};
  }
}

Qt::ItemFlags TableModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  const auto i = static_cast<std::size_t>(index.row());
  if (entries_[i].header) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | (cells_[i].selectable ? Qt::ItemIsSelectable : Qt::NoItemFlags);
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const bool header = index.data(TableModel::HeaderRole).toBool();
  return {100, static_cast<int>((header ? 22 : rowHeight) * scale_)};
}

void CellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const double s = scale_;
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QFont font = option.font;
  if (index.data(TableModel::HeaderRole).toBool()) {
    p->fillRect(r, QColor(150, 160, 175));
    font.setPixelSize(static_cast<int>(14 * s));
    font.setBold(true);
    p->setFont(font);
    p->setPen(Qt::white);
    p->drawText(r.adjusted(static_cast<int>(10 * s), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                index.data().toString());
    p->restore();
    return;
  }
  const bool selected = option.state & QStyle::State_Selected;
  p->fillRect(r, selected ? QColor(4, 116, 230) : index.data(Qt::BackgroundRole).value<QColor>());
  p->setPen(QColor(220, 220, 220));
  p->drawLine(r.bottomLeft(), r.bottomRight());
  int x = r.left() + static_cast<int>(10 * s);
  const QPixmap image = index.data(Qt::DecorationRole).value<QPixmap>();
  const int side = r.height() - static_cast<int>(8 * s);
  if (!image.isNull()) {
    p->drawPixmap(QRect(x, r.top() + static_cast<int>(4 * s), side, side), image);
    x += side + static_cast<int>(8 * s);
  } else if (index.data(TableModel::BusyRole).toBool()) {
    // No animation frames installed: a ring marks a row that loads, plays or uploads.
    const int d = side / 2;
    p->setPen(QPen(QColor(64, 64, 191), 3 * s));
    p->setBrush(Qt::NoBrush);
    p->drawEllipse(QRect(x + d / 2, r.center().y() - d / 2, d, d));
    x += side + static_cast<int>(8 * s);
  }
  const auto accessory =
      static_cast<ui::CellAccessory>(index.data(TableModel::AccessoryRole).toInt());
  const int right =
      r.right() - static_cast<int>((accessory == ui::CellAccessory::None ? 10 : 34) * s);
  const QString detail = index.data(TableModel::DetailRole).toString();
  const auto style = static_cast<ui::CellStyle>(index.data(TableModel::StyleRole).toInt());
  QColor fg = selected ? QColor(Qt::white) : index.data(Qt::ForegroundRole).value<QColor>();
  font.setPixelSize(static_cast<int>(17 * s));
  font.setBold(true);
  p->setFont(font);
  p->setPen(fg);
  QRect textArea(x, r.top(), right - x, r.height());
  if (style == ui::CellStyle::Subtitle && !detail.isEmpty())
    textArea.setBottom(r.center().y() + static_cast<int>(4 * s));
  p->drawText(
      textArea, Qt::AlignVCenter | Qt::AlignLeft,
      p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textArea.width()));
  if (!detail.isEmpty()) {
    font.setPixelSize(static_cast<int>(13 * s));
    font.setBold(false);
    p->setFont(font);
    p->setPen(selected ? QColor(Qt::white)
                       : index.data(TableModel::DetailColorRole).value<QColor>());
    if (style == ui::CellStyle::Subtitle)
      p->drawText(QRect(x, r.center().y() + static_cast<int>(4 * s), right - x,
                        r.height() / 2 - static_cast<int>(4 * s)),
                  Qt::AlignTop | Qt::AlignLeft, detail);
    else
      p->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                  detail);
  }
  const QRect acc(r.right() - static_cast<int>(30 * s), r.top(), static_cast<int>(24 * s),
                  r.height());
  font.setPixelSize(static_cast<int>(18 * s));
  font.setBold(true);
  p->setFont(font);
  p->setPen(selected ? QColor(Qt::white) : QColor(4, 116, 230));
  switch (accessory) {
    case ui::CellAccessory::DisclosureIndicator:
      p->setPen(selected ? QColor(Qt::white) : QColor(150, 150, 150));
      p->drawText(acc, Qt::AlignCenter, QString::fromUtf8("\u203a"));
      break;
    case ui::CellAccessory::DetailDisclosureButton:
      p->drawText(acc, Qt::AlignCenter, QString::fromUtf8("\u24d8"));
      break;
    case ui::CellAccessory::Checkmark:
      p->drawText(acc, Qt::AlignCenter, QString::fromUtf8("\u2713"));
      break;
    case ui::CellAccessory::None:
      break;
  }
  p->restore();
}

TableWidget::TableWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : ViewWidget(std::move(view), scale, parent),
      delegate_(new CellDelegate(scale, this)),
      list_(new QListView(this)),
      footer_(new QWidget(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(list_, 1);
  column->addWidget(footer_);
  list_->setModel(&model_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(false);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::DefaultContextMenu);
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  model_.setTable(std::dynamic_pointer_cast<ui::TableView>(this->view()));
  connect(list_, &QListView::clicked, this, &TableWidget::clicked);
}

void TableWidget::sync() {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t) return;
  delegate_->rowHeight = t->rowHeight();
  // Rebuilt only when the table itself moved on, so a redraw keeps the scroll position.
  if (t->reloadCount() != seenReloads_ || t->batchCount() != seenBatches_) {
    seenReloads_ = t->reloadCount();
    seenBatches_ = t->batchCount();
    model_.refresh();
  }
  if (t->scrollCount() != seenScrolls_) {
    seenScrolls_ = t->scrollCount();
    if (const int to = t->scrolledToRow() ? model_.rowOf(*t->scrolledToRow()) : -1; to >= 0)
      list_->scrollTo(model_.index(to));
  }
  const int row = t->selectedRow() ? model_.rowOf(*t->selectedRow()) : -1;
  if (row >= 0)
    list_->setCurrentIndex(model_.index(row));
  else
    list_->clearSelection();
  const auto& footer = t->tableFooterView();
  footer_->setVisible(footer != nullptr);
  footer_->setFixedHeight(footer ? static_cast<int>(footer->frame().height * scale()) : 0);
}

void TableWidget::clicked(const QModelIndex& index) {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t || !index.isValid()) return;
  const auto& e = model_.entry(index.row());
  if (e.header) return;
  const auto accessory =
      static_cast<ui::CellAccessory>(index.data(TableModel::AccessoryRole).toInt());
  const QPoint at = list_->viewport()->mapFromGlobal(QCursor::pos());
  const bool onAccessory = accessory == ui::CellAccessory::DetailDisclosureButton &&
                           at.x() > list_->viewport()->width() - static_cast<int>(44 * scale());
  if (onAccessory)
    t->userTappedAccessory(e.path);
  else
    t->userSelectedRow(e.path);
}

bool TableWidget::eventFilter(QObject* watched, QEvent* e) {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t) return false;
  const QModelIndex current = list_->currentIndex();
  auto deletable = [&](const QModelIndex& i) {
    return i.isValid() && !model_.entry(i.row()).header &&
           t->canEditRow(model_.entry(i.row()).path);
  };
  // The desktop's forms of swipe-to-delete: the Delete key and a context menu.
  if (watched == list_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && deletable(current)) {
    t->userDeletedRow(model_.entry(current.row()).path);
    return true;
  }
  if (watched == list_->viewport() && e->type() == QEvent::ContextMenu) {
    auto* ce = static_cast<QContextMenuEvent*>(e);
    const QModelIndex at = list_->indexAt(ce->pos());
    if (!deletable(at)) return false;
    QMenu menu;
    QAction* del =
        menu.addAction(QString::fromStdString(localized("Delete", "Delete", "Localizable")));
    if (menu.exec(ce->globalPos()) == del) t->userDeletedRow(model_.entry(at.row()).path);
    return true;
  }
  return false;
}

}  // namespace qn::qt
