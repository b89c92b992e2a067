#include "qt/TableWidget.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

#include "platform/Localization.h"
#include "qt/ButtonWidget.h"
#include "qt/EmojiGlyphs.h"
#include "qt/Images.h"
#include "qt/TypeScale.h"

#include <utility>

namespace qn::qt {

namespace {
// A property of the list: the keyboard moved to or in it, so its current row shows.
constexpr const char* kKeyboardRow = "ombrelKeyboardRow";
}  // namespace

void TableModel::refresh() {
  beginResetModel();
  entries_.clear();
  cells_.clear();
  headers_.clear();
  if (auto t = table_.lock()) {
    for (int s = 0; s < t->numberOfSections(); ++s) {
      if (auto title = t->headerTitle(s); title && !title->empty()) {
        entries_.push_back({true, {s, 0}});
        headers_.push_back(QString::fromStdString(*title));
      }
      for (int r = 0; r < t->numberOfRows(s); ++r) {
        entries_.push_back({false, {s, r}});
        headers_.push_back({});
      }
    }
  }
  cells_.resize(entries_.size());
  endResetModel();
}

const ui::TableCell& TableModel::cellAt(std::size_t i) const {
  auto& cell = cells_[i];
  if (cell) return *cell;
  auto t = table_.lock();
  cell = t && !entries_[i].header ? t->cell(entries_[i].path) : ui::TableCell{};
  if (!cell->animationImages.empty() && animatedCellSeen_) animatedCellSeen_();
  return *cell;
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
  if (entries_[i].header) {
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return headers_[i];
    if (role == HeaderRole) return true;
    return {};
  }
  // The list asks every row's height; that needs no cell.
  if (role == HeaderRole) return false;
  const auto& cell = cellAt(i);
  switch (role) {
    case Qt::DisplayRole:
      return displayText(cell.text);
    case DetailRole:
      return displayText(cell.detailText);
    case AccessoryRole:
      return static_cast<int>(cell.accessory);
    case StyleRole:
      return static_cast<int>(cell.style);
    case DetailColorRole:
      return toQColor(cell.detailColor, cell.alpha);
    case ImageNameRole:
      return QString::fromStdString(cell.imageName);
    case FramesRole: {
      QStringList frames;
      for (const auto& f : cell.animationImages) frames << QString::fromStdString(f);
      return frames;
    }
    case CycleRole:
      return cell.animationCycleMs;
    case AlignmentRole:
      return static_cast<int>(cell.alignment);
    case ImageControlRole:
      return cell.imageIsControl;
    case ImageHintRole:
      return QString::fromStdString(cell.imageHint);
    case Qt::AccessibleTextRole:
      return QString::fromStdString(cell.accessibilityLabel.empty() ? cell.text
                                                                    : cell.accessibilityLabel);
    case Qt::AccessibleDescriptionRole:
      return QString::fromStdString(cell.accessibilityHint);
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
  return Qt::ItemIsEnabled | (cellAt(i).selectable ? Qt::ItemIsSelectable : Qt::NoItemFlags);
}

QSize CellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  const bool header = index.data(TableModel::HeaderRole).toBool();
  return {100, static_cast<int>((header ? 22 : rowHeight) * scale_)};
}

QRect CellDelegate::imageArea(const QRect& row) const {
  const int side = row.height() - static_cast<int>(8 * scale_);
  return {row.left(), row.top(), static_cast<int>(14 * scale_) + side, row.height()};
}

void CellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  const double s = scale_;
  const QRect r = option.rect;
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  QFont font = option.font;
  if (index.data(TableModel::HeaderRole).toBool()) {
    p->fillRect(r, QColor(96, 108, 128));
    font.setPixelSize(static_cast<int>(14 * s));
    font.setBold(true);
    p->setFont(font);
    p->setPen(Qt::white);
    p->drawText(r.adjusted(static_cast<int>(10 * s), 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                index.data().toString());
    p->restore();
    return;
  }
  // A row the list selects looks like the row a screen marks as chosen: one colour for both.
  const bool selected = option.state & QStyle::State_Selected;
  QColor background = selected ? kSelectedRow : index.data(Qt::BackgroundRole).value<QColor>();
  p->fillRect(r, background);
  // A clear row shows the list's white.
  const float a = background.alphaF();
  background = QColor::fromRgbF(1 - (1 - background.redF()) * a, 1 - (1 - background.greenF()) * a,
                                1 - (1 - background.blueF()) * a);
  p->setPen(QColor(220, 220, 220));
  p->drawLine(r.bottomLeft(), r.bottomRight());
  int x = r.left() + static_cast<int>(10 * s);
  // A row that loads, plays or uploads shows its animation's current frame in place of its
  // image; both take the same room, so the title stays put.
  QString imageName = index.data(TableModel::ImageNameRole).toString();
  const QStringList frames = index.data(TableModel::FramesRole).toStringList();
  if (!frames.isEmpty()) {
    const qint64 cycle = std::max(1, index.data(TableModel::CycleRole).toInt());
    imageName = frames[static_cast<int>(clock_.elapsed() % cycle * frames.size() / cycle)];
  }
  const int side = r.height() - static_cast<int>(8 * s);
  const QPixmap image = loadImage(imageName.toStdString(), s);
  if (!image.isNull()) {
    // At its own size when it fits, so it stays sharp.
    QRectF target(QPointF(0, 0), QSizeF(image.size()).boundedTo(QSizeF(side, side)));
    target.moveCenter(QPointF(x + side / 2.0, r.center().y() + 0.5));
    p->drawPixmap(target, image, image.rect());
  }
  // In a list with images, a row without one keeps the image's room: the titles line up.
  if (!image.isNull() || imageColumn) x += side + static_cast<int>(8 * s);
  const auto accessory =
      static_cast<ui::CellAccessory>(index.data(TableModel::AccessoryRole).toInt());
  const int right =
      r.right() - static_cast<int>((accessory == ui::CellAccessory::None ? 10 : 34) * s);
  const QString detail = index.data(TableModel::DetailRole).toString();
  const auto style = static_cast<ui::CellStyle>(index.data(TableModel::StyleRole).toInt());
  // Dimmed rows stay readable: the colours keep their hue and reach 4.5:1.
  const QColor fg = readableOn(index.data(Qt::ForegroundRole).value<QColor>(), background);
  font.setPixelSize(static_cast<int>(17 * s));
  font.setBold(true);
  p->setFont(font);
  p->setPen(fg);
  QRect textArea(x, r.top(), right - x, r.height());
  if (style == ui::CellStyle::Subtitle && !detail.isEmpty())
    textArea.setBottom(r.center().y() + static_cast<int>(4 * s));
  const auto align = static_cast<ui::TextAlignment>(index.data(TableModel::AlignmentRole).toInt());
  p->drawText(
      textArea,
      Qt::AlignVCenter | (align == ui::TextAlignment::Right    ? Qt::AlignRight
                          : align == ui::TextAlignment::Center ? Qt::AlignHCenter
                                                               : Qt::AlignLeft),
      p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, textArea.width()));
  if (!detail.isEmpty()) {
    font.setPixelSize(static_cast<int>(13 * s));
    font.setBold(false);
    p->setFont(font);
    p->setPen(readableOn(index.data(TableModel::DetailColorRole).value<QColor>(), background));
    if (style == ui::CellStyle::Subtitle)
      paintDetail(p,
                  QRect(x, r.center().y() + static_cast<int>(4 * s), right - x,
                        r.height() / 2 - static_cast<int>(4 * s)),
                  detail);
    else
      p->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                  detail);
  }
  paintAccessory(
      p, QRect(r.right() - static_cast<int>(32 * s), r.top(), static_cast<int>(24 * s), r.height()),
      accessory);
  // The keyboard's row while the list has the focus: what Return taps.
  if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active) &&
      option.widget && option.widget->property(kKeyboardRow).toBool()) {
    const double ring = std::max(2.0, 2 * s);
    p->setPen(QPen(QColor(28, 113, 216), ring));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRectF(r).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
  }
  p->restore();
}

// A keycap digit (the digit, U+FE0F, U+20E3) is drawn as the digit on a key: a font
// fallback would show the digit and an empty key side by side.
void CellDelegate::paintDetail(QPainter* p, const QRect& area, const QString& text) const {
  static const QString keycap = QStringLiteral("\uFE0F\u20E3");
  const QFontMetrics metrics = p->fontMetrics();
  const QColor ink = p->pen().color();
  int x = area.left();
  qsizetype from = 0;
  while (from < text.size()) {
    const qsizetype at = text.indexOf(keycap, from);
    const qsizetype plainEnd = at < 1 ? text.size() : at - 1;
    const QString plain = text.mid(from, plainEnd - from);
    p->setPen(ink);
    p->drawText(QRect(x, area.top(), area.right() - x, area.height()), Qt::AlignTop | Qt::AlignLeft,
                metrics.elidedText(plain, Qt::ElideRight, std::max(0, area.right() - x)));
    x += metrics.horizontalAdvance(plain);
    if (at < 1) break;
    const QRectF key(x + 1, area.top(), metrics.height() * 1.05, metrics.height());
    p->setPen(Qt::NoPen);
    p->setBrush(ink);
    p->drawRoundedRect(key, 3 * scale_, 3 * scale_);
    p->setPen(Qt::white);
    p->drawText(key, Qt::AlignCenter, text.mid(at - 1, 1));
    x += static_cast<int>(key.width()) + 4;
    from = at + keycap.size();
  }
  p->setBrush(Qt::NoBrush);
}

// Drawn as shapes: the fonts on a desktop need not have the symbols.
void CellDelegate::paintAccessory(QPainter* p, const QRect& area,
                                  ui::CellAccessory accessory) const {
  const double s = scale_;
  const QPointF c = QRectF(area).center();
  const QColor blue(4, 100, 200);
  switch (accessory) {
    case ui::CellAccessory::DisclosureIndicator:
      p->setPen(QPen(QColor(120, 120, 120), 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->drawPolyline(QPolygonF(
          {c + QPointF(-3 * s, -6 * s), c + QPointF(3 * s, 0), c + QPointF(-3 * s, 6 * s)}));
      break;
    case ui::CellAccessory::DetailDisclosureButton: {
      // A white arrow on a blue disc: this row has more to show. The help texts send the user
      // to "the blue arrow", so that is what it looks like.
      p->setPen(Qt::NoPen);
      p->setBrush(blue);
      p->drawEllipse(c, 10 * s, 10 * s);
      p->setPen(QPen(Qt::white, 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->setBrush(Qt::NoBrush);
      p->drawPolyline(QPolygonF(
          {c + QPointF(-2 * s, -5 * s), c + QPointF(3 * s, 0), c + QPointF(-2 * s, 5 * s)}));
      break;
    }
    case ui::CellAccessory::Checkmark:
      p->setPen(QPen(blue, 2.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p->drawPolyline(QPolygonF(
          {c + QPointF(-7 * s, 0), c + QPointF(-2 * s, 5 * s), c + QPointF(7 * s, -6 * s)}));
      break;
    case ui::CellAccessory::None:
      break;
  }
}

TableWidget::TableWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : ViewWidget(std::move(view), scale, parent),
      delegate_(new CellDelegate(scale, this)),
      list_(new QListView(this)),
      footer_(new QWidget(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(list_);
  column->addWidget(footer_);
  column->addStretch(1);
  list_->setModel(&model_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(false);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setContextMenuPolicy(Qt::DefaultContextMenu);
  // A slim bar without arrow buttons, as a list scrolled by wheel and drag shows.
  const int bar = std::max(6, static_cast<int>(std::lround(8 * scale)));
  list_->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
                     "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 90);"
                     " border-radius: %2px; min-height: %3px; margin: 1px; }"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                     " { height: 0; border: none; background: none; }"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                     " { background: none; }")
          .arg(bar)
          .arg(bar / 2 - 1)
          .arg(static_cast<int>(24 * scale)));
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  list_->viewport()->setMouseTracking(true);  // the pointing hand over an image control
  model_.setTable(std::dynamic_pointer_cast<ui::TableView>(this->view()));
  model_.setAnimatedCellSeen([this] {
    if (!frames_.isActive()) frames_.start();
  });
  connect(list_, &QListView::clicked, this, &TableWidget::clicked);
  frames_.setInterval(1000 / 12);
  connect(&frames_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMs);
  connect(&hold_, &QTimer::timeout, this, [this] {
    auto t = std::dynamic_pointer_cast<ui::TableView>(this->view());
    const QModelIndex at = list_->indexAt(heldAt_);
    if (!t || !at.isValid() || model_.entry(at.row()).header) return;
    holdFired_ = true;
    t->userLongPressedRow(model_.entry(at.row()).path);
  });
}

TableWidget::KeyboardPlace TableWidget::keyboardPlace(const QWidget* focus) const {
  KeyboardPlace place;
  const QModelIndex current = list_->currentIndex();
  if (current.isValid() && !model_.entry(current.row()).header)
    place.row = model_.entry(current.row()).path;
  place.focused = focus == list_;
  place.rowShown = place.focused && list_->property(kKeyboardRow).toBool();
  return place;
}

void TableWidget::takeKeyboardBack() {
  list_->setFocus(Qt::OtherFocusReason);
  // After the focus event, which shows the row only for the Tab key.
  list_->setProperty(kKeyboardRow, resumeRowShown_);
  list_->viewport()->update();
}

void TableWidget::sync() {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t) return;
  delegate_->rowHeight = t->rowHeight();
  // Rebuilt only when the table itself moved on, so a redraw keeps the scroll position.
  if (t->reloadCount() != seenReloads_ || t->batchCount() != seenBatches_) {
    seenReloads_ = t->reloadCount();
    seenBatches_ = t->batchCount();
    // Runs again once a row drawn from the new cells animates.
    frames_.stop();
    // The keyboard's row stays where it was (a row chosen with Return reloads the list), so
    // the next arrow goes on from it, not from the top.
    const QModelIndex was = list_->currentIndex();
    const std::optional<ui::IndexPath> keyboardRow =
        was.isValid() && !model_.entry(was.row()).header
            ? std::optional(model_.entry(was.row()).path)
            : std::nullopt;
    model_.refresh();
    if (const int at = keyboardRow ? model_.rowOf(*keyboardRow) : -1; at >= 0)
      list_->selectionModel()->setCurrentIndex(model_.index(at), QItemSelectionModel::NoUpdate);
  }
  if (const auto resume = std::exchange(resumeAt_, std::nullopt);
      resume && !list_->currentIndex().isValid())
    if (const int at = model_.rowOf(*resume); at >= 0)
      list_->selectionModel()->setCurrentIndex(model_.index(at), QItemSelectionModel::NoUpdate);
  if (t->scrollCount() != seenScrolls_) {
    seenScrolls_ = t->scrollCount();
    if (const int to = t->scrolledToRow() ? model_.rowOf(*t->scrolledToRow()) : -1; to >= 0)
      list_->scrollTo(model_.index(to));
  }
  // A row the screen newly chose takes the keyboard too; otherwise the keyboard's row stays
  // where the arrows left it.
  const auto selected = t->selectedRow();
  const int row = selected ? model_.rowOf(*selected) : -1;
  if (row >= 0 && selected != seenSelected_)
    list_->setCurrentIndex(model_.index(row));
  else if (row >= 0)
    list_->selectionModel()->select(model_.index(row), QItemSelectionModel::ClearAndSelect);
  else
    list_->clearSelection();
  seenSelected_ = selected;
  const auto& footer = t->tableFooterView();
  footer_->setVisible(footer != nullptr);
  footer_->setFixedHeight(footer ? static_cast<int>(footer->frame().height * scale()) : 0);
  fitList();
}

// The footer sits right under the last row; the list takes the rest once its rows need it.
void TableWidget::fitList() {
  int rows = 0;
  for (int i = 0; i < model_.rowCount(); ++i)
    rows += delegate_->sizeHint({}, model_.index(i)).height();
  const int room = height() - (footer_->isVisibleTo(this) ? footer_->height() : 0);
  list_->setFixedHeight(footer_->isVisibleTo(this) ? std::clamp(rows, 0, std::max(0, room))
                                                   : std::max(0, height()));
}

void TableWidget::resizeEvent(QResizeEvent* e) {
  ViewWidget::resizeEvent(e);
  fitList();
}

void TableWidget::clicked(const QModelIndex& index) {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t || !index.isValid()) return;
  const auto& e = model_.entry(index.row());
  if (e.header) return;
  // Where the click began: the list reports it at the release.
  if (imageControlAt(heldAt_) == index) {
    t->userTappedImage(e.path);
    return;
  }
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

QModelIndex TableWidget::imageControlAt(const QPoint& at) const {
  const QModelIndex index = list_->indexAt(at);
  if (!index.isValid() || model_.entry(index.row()).header ||
      !index.data(TableModel::ImageControlRole).toBool() ||
      !delegate_->imageArea(list_->visualRect(index)).contains(at))
    return {};
  return index;
}

void TableWidget::holdEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(e);
      if (me->button() != Qt::LeftButton) return;
      heldAt_ = me->position().toPoint();
      holdFired_ = false;
      hold_.start();
      return;
    }
    case QEvent::MouseMove:
      if ((static_cast<QMouseEvent*>(e)->position().toPoint() - heldAt_).manhattanLength() >
          QApplication::startDragDistance())
        hold_.stop();
      return;
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
      hold_.stop();
      return;
    default:
      return;
  }
}

// Before the rows are drawn: whether any row in view has an image decides where every
// row's title starts. Only rows in view are asked, and those are built for drawing anyway.
void TableWidget::noteImagesInView() {
  if (delegate_->imageColumn) return;
  const QRect shown = list_->viewport()->rect();
  for (QModelIndex i = list_->indexAt(shown.topLeft());
       i.isValid() && list_->visualRect(i).top() <= shown.bottom(); i = model_.index(i.row() + 1)) {
    if (model_.entry(i.row()).header) continue;
    const QString image = i.data(TableModel::ImageNameRole).toString();
    if (!i.data(TableModel::FramesRole).toStringList().isEmpty() ||
        !loadImage(image.toStdString(), scale()).isNull()) {
      delegate_->imageColumn = true;
      return;
    }
  }
}

bool TableWidget::eventFilter(QObject* watched, QEvent* e) {
  auto t = std::dynamic_pointer_cast<ui::TableView>(view());
  if (!t) return false;
  if (watched == list_->viewport() && e->type() == QEvent::Paint) noteImagesInView();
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
  // Right arrow on a row with the round detail button presses it, as a click on it does (the
  // main screen's way into a conversation's messages).
  if (watched == list_ && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Right &&
      static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier && current.isValid() &&
      !model_.entry(current.row()).header &&
      static_cast<ui::CellAccessory>(current.data(TableModel::AccessoryRole).toInt()) ==
          ui::CellAccessory::DetailDisclosureButton) {
    if (!static_cast<QKeyEvent*>(e)->isAutoRepeat())
      t->userTappedAccessory(model_.entry(current.row()).path);
    return true;
  }
  // The keyboard's row shows once the keyboard moved to or in the list, not for a focus the
  // window handed it.
  if (watched == list_ && e->type() == QEvent::FocusIn) {
    const auto reason = static_cast<QFocusEvent*>(e)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
      list_->setProperty(
          kKeyboardRow,
          (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && tabKeyIsDown());
  }
  // Tab into the list: its first row is the keyboard's, unless the list is on one already.
  if (watched == list_ && e->type() == QEvent::FocusIn && !current.isValid()) {
    for (int row = 0; row < model_.rowCount(); ++row)
      if (!model_.entry(row).header) {
        list_->selectionModel()->setCurrentIndex(model_.index(row), QItemSelectionModel::NoUpdate);
        break;
      }
    return false;
  }
  // Return (or Space, as in any list) on the current row taps it, as a click does; the arrows
  // move the keyboard's row only: the row the screen chose stays chosen until Return.
  if (watched == list_ && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
        key->modifiers() == Qt::NoModifier) {
      list_->setProperty(kKeyboardRow, true);
      const int step = key->key() == Qt::Key_Down ? 1 : -1;
      for (int row = current.isValid() ? current.row() + step : 0;
           row >= 0 && row < model_.rowCount(); row += step)
        if (!model_.entry(row).header) {
          list_->selectionModel()->setCurrentIndex(model_.index(row),
                                                   QItemSelectionModel::NoUpdate);
          list_->scrollTo(model_.index(row));
          break;
        }
      return true;
    }
    const bool chooses = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                         (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier);
    if (chooses && current.isValid() && !model_.entry(current.row()).header) {
      if (!key->isAutoRepeat()) t->userSelectedRow(model_.entry(current.row()).path);
      return true;
    }
  }
  if (watched == list_->viewport() && e->type() == QEvent::ContextMenu) {
    auto* ce = static_cast<QContextMenuEvent*>(e);
    const QModelIndex at = list_->indexAt(ce->pos());
    if (!at.isValid() || model_.entry(at.row()).header) return false;
    const ui::IndexPath path = model_.entry(at.row()).path;
    const auto pressTitle = t->longPressTitle(path);
    if (!pressTitle && !deletable(at)) return false;
    QMenu menu;
    menu.setFont(type::font(type::kBody, scale()));
    QAction* press = pressTitle ? menu.addAction(QString::fromStdString(*pressTitle)) : nullptr;
    QAction* del =
        deletable(at)
            ? menu.addAction(QString::fromStdString(localized("Delete", "Delete", "Localizable")))
            : nullptr;
    QAction* chosen = menu.exec(ce->globalPos());
    if (chosen && chosen == press) t->userLongPressedRow(path);
    if (chosen && chosen == del) t->userDeletedRow(path);
    return true;
  }
  // An image that is a control looks and reads like one: a pointing hand, and a tip.
  if (watched == list_->viewport() && e->type() == QEvent::MouseMove) {
    const bool onControl =
        imageControlAt(static_cast<QMouseEvent*>(e)->position().toPoint()).isValid();
    if (onControl)
      list_->viewport()->setCursor(Qt::PointingHandCursor);
    else
      list_->viewport()->unsetCursor();
  }
  if (watched == list_->viewport() && e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    const QModelIndex on = imageControlAt(he->pos());
    const QString hint = on.isValid() ? on.data(TableModel::ImageHintRole).toString() : QString();
    if (hint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(he->globalPos(), hint, list_->viewport());
    return true;
  }
  if (watched == list_->viewport()) holdEvent(e);
  return watched == list_->viewport() && e->type() == QEvent::MouseButtonRelease &&
         std::exchange(holdFired_, false);
}

}  // namespace qn::qt
