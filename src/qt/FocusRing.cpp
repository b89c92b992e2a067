#include "qt/FocusRing.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "qt/ButtonWidget.h"

namespace qn::qt {

namespace {
const QColor kRing(28, 113, 216);

// Controls that draw their own focus: ours, text fields, lists and the rounded push buttons
// (of alerts and pages).
bool drawsOwnFocus(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
         qobject_cast<QPushButton*>(w) || dynamic_cast<ButtonWidget*>(w);
}

// Controls of the screens' views; a dialog's own widgets keep the dialog's look.
bool onAScreen(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (dynamic_cast<ViewWidget*>(p)) return true;
  return false;
}
}  // namespace

FocusRing::FocusRing(double scale) : scale_(scale) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::focusMoved(QWidget* now) {
  target_ = now && !drawsOwnFocus(now) && onAScreen(now) && tabKeyIsDown() ? now : nullptr;
  follow();
}

void FocusRing::follow() {
  if (!target_ || !target_->isVisible() || !target_->hasFocus()) {
    target_ = nullptr;
    hide();
    return;
  }
  QWidget* window = target_->window();
  if (parentWidget() != window) setParent(window);
  const int pad = static_cast<int>(std::lround(2 * scale_));
  setGeometry(QRect(target_->mapTo(window, QPoint(0, 0)), target_->size())
                  .adjusted(-pad, -pad, pad, pad)
                  .intersected(window->rect()));
  show();
  raise();
  update();
}

void FocusRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double width = std::max(2.0, 2 * scale_);
  p.setPen(QPen(kRing, width));
  const double r = 4 * scale_;
  p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), r, r);
}

}  // namespace qn::qt
