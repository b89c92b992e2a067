/*
 * Twelve times a second a timer advances a step counter through twelve values and repaints. sync
 * starts or stops that timer to follow whether the indicator view is animating and shown.
 * paintFace draws twelve spokes 30 degrees apart, each fainter the further it lies behind the
 * current step.
 */
#include "qt/SpinnerWidget.h"

#include <QPainter>

#include "platform/ui/Controls.h"

namespace qn::qt {

SpinnerWidget::SpinnerWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : ViewWidget(std::move(view), scale, parent) {
  timer_.setInterval(1000 / 12);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Wraps 11 back to 0, so the step always names one of the twelve spokes.
    step_ = (step_ + 1) % 12;
    update();
  });
}

void SpinnerWidget::sync() {
  auto v = std::dynamic_pointer_cast<ui::ActivityIndicator>(view());
  const bool on = v && v->isAnimating() && !v->isHidden();
  // The isActive check keeps a repeated sync from restarting the interval.
  if (on && !timer_.isActive()) timer_.start();
  if (!on) timer_.stop();
}

void SpinnerWidget::paintFace(QPainter& p, ui::View& v) {
  auto& spinner = static_cast<ui::ActivityIndicator&>(v);
  paintBackground(p, v, 1);
  const QColor base = spinner.style() == ui::ActivityIndicator::Style::Gray ? QColor(90, 90, 90)
                                                                            : QColor(Qt::white);
  const double side = std::min(width(), height());
  const double outer = side / 2, inner = side / 4.5, thick = std::max(1.5, side / 11);
  p.translate(width() / 2.0, height() / 2.0);
  for (int i = 0; i < 12; ++i) {
    // The spoke at the current step is brightest; the ones behind it fade out.
    const int age = (step_ - i + 12) % 12;
    QColor c = base;
    c.setAlphaF(static_cast<float>(1.0 - age / 14.0));
    p.setPen(QPen(c, thick, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, -inner), QPointF(0, -outer + thick / 2));
    p.rotate(30);
  }
}

}  // namespace qn::qt
