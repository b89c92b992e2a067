#include "qt/BarWidgets.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "platform/ui/Bars.h"
#include "qt/Images.h"
#include "qt/TypeScale.h"

namespace qn::qt {

namespace {
// Dark enough that white titles and the yellow of an active toggle both stay above 4.5:1; a
// tinted bar is drawn darker than its tint for the same reason.
const QColor kBarTop(62, 74, 94), kBarBottom(30, 38, 52);
const QColor kBarText(Qt::white), kBarDisabledText(185, 185, 185);

void paintBarGradient(QPainter& p, const QRect& r, const std::optional<ui::Color>& tint = {}) {
  QLinearGradient g(0, 0, 0, r.height());
  if (tint) {
    auto shade = [&](double f) {
      return QColor::fromRgbF(static_cast<float>(tint->r * f), static_cast<float>(tint->g * f),
                              static_cast<float>(tint->b * f));
    };
    g.setColorAt(0, shade(0.62));
    g.setColorAt(1, shade(0.5));
  } else {
    g.setColorAt(0, kBarTop);
    g.setColorAt(1, kBarBottom);
  }
  p.fillRect(r, g);
}

QFont pixelFont(const QFont& base, double px, bool bold = false) {
  QFont f = base;
  f.setPixelSize(std::max(1, static_cast<int>(px)));
  f.setBold(bold);
  return f;
}

// A toolbar's system item has a drawing and a word, as the items beside it have.
std::string toolbarImage(const ui::BarButtonItem& item) {
  if (!item.image.empty()) return item.image;
  switch (item.system) {
    case ui::BarButtonItem::System::Action:
      return "export-icon.png";
    case ui::BarButtonItem::System::Trash:
      return "trash-icon.png";
    default:
      return {};
  }
}

std::string toolbarTitle(const ui::BarButtonItem& item) {
  // The action item's own title is a bare arrow; its label says what it does.
  if (item.system == ui::BarButtonItem::System::Action && !item.accessibilityLabel.empty())
    return item.accessibilityLabel;
  return item.displayTitle();
}

// A bar button as a tool button; its action runs through `tap`. The bar draws the button's
// face itself (flat, lighter while pressed); an icon takes the colour of its title.
void showItem(QToolButton* button, const std::optional<ui::BarButtonItem>& item, double scale,
              bool inToolbar = false) {
  button->setVisible(item.has_value());
  if (!item) return;
  const std::string title = inToolbar ? toolbarTitle(*item) : item->displayTitle();
  button->setText(QString::fromStdString(item->showsSpinner ? "\u2026" : title));
  button->setEnabled(item->enabled && !item->showsSpinner);
  button->setAccessibleName(item->accessibilityLabel.empty()
                                ? button->text()
                                : QString::fromStdString(item->accessibilityLabel));
  button->setAccessibleDescription(QString::fromStdString(item->accessibilityHint));
  button->setObjectName(QString::fromStdString(item->identifier));
  // An active toggle shows its tint; the others keep the bar's look.
  const QColor colour = !button->isEnabled() ? kBarDisabledText
                        : item->tint         ? QColor::fromRgbF(static_cast<float>(item->tint->r),
                                                                static_cast<float>(item->tint->g),
                                                                static_cast<float>(item->tint->b))
                                             : kBarText;
  const QPixmap icon = tintedImage(inToolbar ? toolbarImage(*item) : item->image, scale, colour);
  button->setIcon(icon.isNull() ? QIcon() : QIcon(icon));
  button->setIconSize(QSize(static_cast<int>(20 * scale), static_cast<int>(20 * scale)));
  button->setToolButtonStyle(icon.isNull()              ? Qt::ToolButtonTextOnly
                             : button->text().isEmpty() ? Qt::ToolButtonIconOnly
                                                        : Qt::ToolButtonTextUnderIcon);
  button->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; background: transparent; border: none;"
                     " border-radius: %2px; padding: %3px; font-weight: %4; outline: none; }"
                     "QToolButton:pressed { background: rgba(255, 255, 255, 60); }")
          .arg(colour.name())
          .arg(static_cast<int>(4 * scale))
          .arg(static_cast<int>(2 * scale))
          .arg(item->tint || item->doneStyle ? "bold" : "normal"));
}

}  // namespace

NavigationBarWidget::NavigationBarWidget(std::shared_ptr<ui::View> view, double scale,
                                         QWidget* parent)
    : ViewWidget(std::move(view), scale, parent),
      left_(new QToolButton(this)),
      right_(new QToolButton(this)),
      title_(new QLabel(this)),
      prompt_(new QLabel(this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(static_cast<int>(5 * scale), 0, static_cast<int>(5 * scale), 0);
  column->setSpacing(0);
  column->addWidget(prompt_);
  // The title is placed by hand, centred on the bar whatever the buttons beside it.
  row_ = new QHBoxLayout;
  row_->addWidget(left_);
  row_->addStretch(1);
  row_->addWidget(right_);
  column->addLayout(row_);
  for (QLabel* l : {title_, prompt_}) {
    l->setTextFormat(Qt::PlainText);  // titles may come from the server
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("color: white;");
  }
  title_->setFont(pixelFont(font(), 17 * scale, true));
  prompt_->setFont(pixelFont(font(), 12 * scale));
  for (QToolButton* b : {left_, right_}) {
    b->setFont(pixelFont(font(), 12 * scale, true));
    b->setMinimumHeight(static_cast<int>(30 * scale));
    b->installEventFilter(this);  // their size decides the title's room
  }
  connect(left_, &QToolButton::clicked, this, [this] {
    auto v = std::dynamic_pointer_cast<ui::NavigationBar>(this->view());
    if (!v) return;
    if (v->item().left)
      v->userTappedLeft();
    else
      v->userTappedBack();
  });
  connect(right_, &QToolButton::clicked, this, [this] {
    if (auto v = std::dynamic_pointer_cast<ui::NavigationBar>(this->view())) v->userTappedRight();
  });
}

void NavigationBarWidget::sync() {
  auto v = std::dynamic_pointer_cast<ui::NavigationBar>(view());
  if (!v) return;
  const auto& item = v->item();
  title_->setAccessibleName(QString::fromStdString(item.title));
  prompt_->setText(QString::fromStdString(item.prompt));
  prompt_->setVisible(!item.prompt.empty());
  if (item.left) {
    showItem(left_, item.left, scale());
  } else if (v->backTitle()) {
    left_->setVisible(true);
    left_->setEnabled(true);
    ui::BarButtonItem back;
    back.title = "\u2039 " + *v->backTitle();
    showItem(left_, back, scale());
  } else {
    left_->setVisible(false);
  }
  showItem(right_, item.right, scale());
  layout()->activate();
  placeTitle();
}

void NavigationBarWidget::placeTitle() {
  const QRect band = row_->geometry();
  const int gap = row_->spacing();
  // The room between the buttons, whichever are shown.
  int left = band.left(), right = band.right() + 1;
  if (left_->isVisibleTo(this)) left = std::max(left, left_->geometry().right() + 1 + gap);
  if (right_->isVisibleTo(this)) right = std::min(right, right_->geometry().left() - gap);
  const int room = std::max(0, right - left);
  const QString full = title_->accessibleName();
  // Centred on the bar while that clears the buttons, else moved aside just enough; only a
  // title wider than the whole room loses letters, whole ones at a time.
  const int width = std::min(room, title_->fontMetrics().horizontalAdvance(full) + 1);
  const int x =
      std::clamp(band.left() + (band.width() - width) / 2, left, std::max(left, right - width));
  title_->setGeometry(x, band.top(), width, band.height());
  title_->setText(title_->fontMetrics().elidedText(full, Qt::ElideRight, width));
}

void NavigationBarWidget::resizeEvent(QResizeEvent* e) {
  ViewWidget::resizeEvent(e);
  placeTitle();
}

bool NavigationBarWidget::eventFilter(QObject* watched, QEvent* e) {
  if ((watched == left_ || watched == right_) &&
      (e->type() == QEvent::Resize || e->type() == QEvent::Move))
    placeTitle();
  return ViewWidget::eventFilter(watched, e);
}

void NavigationBarWidget::paintFace(QPainter& p, ui::View& v) {
  paintBarGradient(p, rect(), static_cast<ui::TintedBar&>(v).tintColor());
}

void ToolbarWidget::sync() {
  auto v = std::dynamic_pointer_cast<ui::Toolbar>(view());
  if (!v) return;
  delete layout();
  // Later, not now: this may run inside one of these buttons' own click, or while someone
  // walks this window's widgets. The keyboard's focus stays on the same item.
  std::optional<std::size_t> focused;
  const auto olds = findChildren<QToolButton*>(Qt::FindDirectChildrenOnly);
  for (QToolButton* old : olds) {
    if (old->hasFocus()) focused = old->property("item").toULongLong();
    old->hide();
    old->deleteLater();
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(static_cast<int>(5 * scale()), 0, static_cast<int>(5 * scale()), 0);
  for (std::size_t i = 0; i < v->items().size(); ++i) {
    const auto& item = v->items()[i];
    if (item.hidden) continue;
    if (item.system == ui::BarButtonItem::System::FlexibleSpace) {
      row->addStretch(1);
      continue;
    }
    auto* b = new QToolButton(this);
    b->setFont(pixelFont(font(), (toolbarImage(item).empty() ? 12 : 10) * scale(), item.doneStyle));
    showItem(b, item, scale(), true);
    b->setProperty("item", static_cast<qulonglong>(i));
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (auto t = std::dynamic_pointer_cast<ui::Toolbar>(view())) t->userTapped(i);
    });
    row->addWidget(b);
    if (focused == i && b->isEnabled()) b->setFocus(Qt::TabFocusReason);
  }
  // Placed now, not on the next turn: Tab's order is worked out from where they stand.
  row->activate();
}

void ToolbarWidget::paintFace(QPainter& p, ui::View& v) {
  paintBarGradient(p, rect(), static_cast<ui::TintedBar&>(v).tintColor());
}

QRect TabBarWidget::tabRect(int index) const {
  auto v = std::dynamic_pointer_cast<ui::TabBar>(view());
  const int n = v ? std::max<int>(1, static_cast<int>(v->items().size())) : 1;
  const int w = width() / n;
  return {index * w, 0, w, height()};
}

QFont TabBarWidget::titleFont(const QFont& base) const {
  auto v = std::dynamic_pointer_cast<ui::TabBar>(view());
  const double s = scale();
  // One font for every title, the largest at which each fits its cell rather than being cut
  // off: a title shrunk alone looks out of place beside the rest.
  const int cellWidth = tabRect(0).width();
  auto fitsEveryCell = [&](const QFont& f) {
    return !v || std::all_of(v->items().begin(), v->items().end(), [&](const auto& item) {
      return QFontMetricsF(f).horizontalAdvance(QString::fromStdString(item.title)) <=
             cellWidth - 4;
    });
  };
  // Bold as every tab bar's titles are, a little smaller where that makes them fit; regular
  // only when even that would not.
  QFont font = pixelFont(base, 10 * s, true);
  for (double px = 9.5; px > 7 && !fitsEveryCell(font); px -= 0.5)
    font = pixelFont(base, px * s, true);
  for (double px = 10; px > 7 && !fitsEveryCell(font); px -= 0.5) font = pixelFont(base, px * s);
  return font;
}

void TabBarWidget::paintFace(QPainter& p, ui::View& v) {
  auto& bar = static_cast<ui::TabBar&>(v);
  const double s = scale();
  p.fillRect(rect(), QColor(25, 25, 25));
  const QColor tint = bar.selectedTint() ? toQColor(*bar.selectedTint()) : QColor(90, 170, 255);
  const QFont font = titleFont(p.font());
  for (int i = 0; i < static_cast<int>(bar.items().size()); ++i) {
    const auto& item = bar.items()[static_cast<std::size_t>(i)];
    const QRect cell = tabRect(i);
    const bool selected = i == bar.selectedIndex();
    if (selected) p.fillRect(cell.adjusted(2, 2, -2, -2), QColor(40, 40, 40));
    const QColor colour = selected       ? tint
                          : item.enabled ? QColor(175, 175, 175)
                                         : QColor(95, 95, 95);
    const QPixmap icon = tintedImage(item.image, s, colour);
    if (!icon.isNull()) {
      const QSizeF side(26 * s, 26 * s);
      QRectF target(QPointF(0, 0), QSizeF(icon.size()).scaled(side, Qt::KeepAspectRatio));
      target.moveCenter(QPointF(cell.center().x(), cell.top() + 17 * s));
      p.drawPixmap(target, icon, icon.rect());
    }
    const QString title = QString::fromStdString(item.title);
    p.setFont(font);
    p.setPen(selected ? tint : colour);
    p.drawText(cell.adjusted(2, 0, -2, -static_cast<int>(2 * s)),
               Qt::AlignHCenter | Qt::AlignBottom,
               QFontMetricsF(font).elidedText(title, Qt::ElideRight, cell.width() - 4));
    if (item.badge) {
      p.setFont(pixelFont(p.font(), 11 * s, true));
      const QString text = QString::fromStdString(*item.badge);
      const double w = std::max(18 * s, p.fontMetrics().horizontalAdvance(text) + 10 * s);
      QRectF badge(cell.center().x() + 4 * s, cell.top() + 1 * s, w, 18 * s);
      p.setBrush(QColor(220, 30, 30));
      p.setPen(QPen(Qt::white, 1.5 * s));
      p.drawRoundedRect(badge, 9 * s, 9 * s);
      p.drawText(badge, Qt::AlignCenter, text);
    }
  }
}

void TabBarWidget::mousePressEvent(QMouseEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::TabBar>(view());
  if (!v) return;
  for (int i = 0; i < static_cast<int>(v->items().size()); ++i)
    if (tabRect(i).contains(e->position().toPoint())) v->userSelected(i);
  e->accept();
}

}  // namespace qn::qt
