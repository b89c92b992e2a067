#include "qt/BarWidgets.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "platform/ui/Bars.h"

namespace qn::qt {

namespace {
void paintBarGradient(QPainter& p, const QRect& r) {
  QLinearGradient g(0, 0, 0, r.height());
  g.setColorAt(0, QColor(120, 140, 170));
  g.setColorAt(1, QColor(70, 90, 125));
  p.fillRect(r, g);
}

QFont pixelFont(const QFont& base, double px, bool bold = false) {
  QFont f = base;
  f.setPixelSize(std::max(1, static_cast<int>(px)));
  f.setBold(bold);
  return f;
}

// A bar button as a tool button; its action runs through `tap`.
void showItem(QToolButton* button, const std::optional<ui::BarButtonItem>& item) {
  button->setVisible(item.has_value());
  if (!item) return;
  button->setText(QString::fromStdString(item->showsSpinner ? "\u2026" : item->displayTitle()));
  button->setEnabled(item->enabled && !item->showsSpinner);
  button->setAccessibleName(item->accessibilityLabel.empty()
                                ? button->text()
                                : QString::fromStdString(item->accessibilityLabel));
  button->setAccessibleDescription(QString::fromStdString(item->accessibilityHint));
  button->setObjectName(QString::fromStdString(item->identifier));
  // An active toggle shows its tint; the others keep the bar's look.
  if (item->tint) {
    const QColor c =
        QColor::fromRgbF(static_cast<float>(item->tint->r), static_cast<float>(item->tint->g),
                         static_cast<float>(item->tint->b));
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; font-weight: bold; }").arg(c.name()));
  } else {
    button->setStyleSheet({});
  }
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
  auto* row = new QHBoxLayout;
  row->addWidget(left_);
  row->addWidget(title_, 1);
  row->addWidget(right_);
  column->addLayout(row);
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
  title_->setText(QString::fromStdString(item.title));
  prompt_->setText(QString::fromStdString(item.prompt));
  prompt_->setVisible(!item.prompt.empty());
  if (item.left) {
    showItem(left_, item.left);
  } else if (v->backTitle()) {
    left_->setVisible(true);
    left_->setEnabled(true);
    left_->setText(QString::fromUtf8("\u2039 ") + QString::fromStdString(*v->backTitle()));
  } else {
    left_->setVisible(false);
  }
  showItem(right_, item.right);
}

void NavigationBarWidget::paintFace(QPainter& p, ui::View&) {
  paintBarGradient(p, rect());
}

void ToolbarWidget::sync() {
  auto v = std::dynamic_pointer_cast<ui::Toolbar>(view());
  if (!v) return;
  delete layout();
  // Later, not now: this may run inside one of these buttons' own click, or while someone
  // walks this window's widgets.
  for (QToolButton* old : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(static_cast<int>(5 * scale()), 0, static_cast<int>(5 * scale()), 0);
  for (std::size_t i = 0; i < v->items().size(); ++i) {
    const auto& item = v->items()[i];
    if (item.system == ui::BarButtonItem::System::FlexibleSpace) {
      row->addStretch(1);
      continue;
    }
    auto* b = new QToolButton(this);
    showItem(b, item);
    b->setFont(pixelFont(font(), 12 * scale(), item.doneStyle));
    connect(b, &QToolButton::clicked, this, [this, i] {
      if (auto t = std::dynamic_pointer_cast<ui::Toolbar>(view())) t->userTapped(i);
    });
    row->addWidget(b);
  }
}

void ToolbarWidget::paintFace(QPainter& p, ui::View&) {
  paintBarGradient(p, rect());
}

QRect TabBarWidget::tabRect(int index) const {
  auto v = std::dynamic_pointer_cast<ui::TabBar>(view());
  const int n = v ? std::max<int>(1, static_cast<int>(v->items().size())) : 1;
  const int w = width() / n;
  return {index * w, 0, w, height()};
}

void TabBarWidget::paintFace(QPainter& p, ui::View& v) {
  auto& bar = static_cast<ui::TabBar&>(v);
  const double s = scale();
  p.fillRect(rect(), QColor(25, 25, 25));
  for (int i = 0; i < static_cast<int>(bar.items().size()); ++i) {
    const auto& item = bar.items()[static_cast<std::size_t>(i)];
    const QRect cell = tabRect(i);
    const bool selected = i == bar.selectedIndex();
    if (selected) p.fillRect(cell.adjusted(2, 2, -2, -2), QColor(60, 60, 60));
    // A simple mark in place of the tab's icon.
    p.setPen(Qt::NoPen);
    p.setBrush(selected ? QColor(60, 150, 255) : QColor(140, 140, 140));
    p.drawRoundedRect(QRectF(cell.center().x() - 11 * s, cell.top() + 6 * s, 22 * s, 20 * s), 4 * s,
                      4 * s);
    p.setPen(selected ? Qt::white : item.enabled ? QColor(170, 170, 170) : QColor(80, 80, 80));
    p.setFont(pixelFont(p.font(), 10 * s, true));
    p.drawText(cell.adjusted(0, 0, 0, -static_cast<int>(3 * s)), Qt::AlignHCenter | Qt::AlignBottom,
               QString::fromStdString(item.title));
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
