#include "qt/FocusRing.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPainter>
#include <cmath>

#include "qt/ButtonWidget.h"

namespace qn::qt {

namespace {
const QColor kRing(28, 113, 216);

// Controls that draw their own focus.
bool drawsOwnFocus(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractItemView*>(w) ||
         dynamic_cast<ButtonWidget*>(w);
}
}  // namespace

FocusRing::FocusRing(double scale) : scale_(scale) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::focusMoved(QWidget* now) {
  target_ = now && !drawsOwnFocus(now) && now->window() != now && tabKeyIsDown() ? now : nullptr;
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
