#include "qt/ViewWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Control.h"

namespace qn::qt {

QColor toQColor(const ui::Color& c, double alphaFactor) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a * alphaFactor));
}

ViewWidget::ViewWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : QWidget(parent), view_(view), scale_(scale) {
  setAttribute(Qt::WA_NoSystemBackground);
}

void ViewWidget::paintBackground(QPainter& p, ui::View& v, double alphaFactor) {
  const double r = v.cornerRadius() * scale_;
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(area, r, r);
  if (!v.backgroundColor().isClear()) p.fillPath(path, toQColor(v.backgroundColor(), alphaFactor));
  if (v.borderWidth() > 0 && !v.borderColor().isClear()) {
    p.setPen(QPen(toQColor(v.borderColor(), alphaFactor), v.borderWidth() * scale_));
    p.drawPath(path);
  }
}

void ViewWidget::paintFace(QPainter& p, ui::View& v) {
  // A plain view without children draws its own alpha: cheaper than an opacity effect.
  const bool ownAlpha = v.subviews().empty() && v.kind() == ui::View::Kind::Plain;
  paintBackground(p, v, ownAlpha ? v.alpha() : 1);
}

void ViewWidget::paintEvent(QPaintEvent*) {
  auto v = view();
  if (!v) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintFace(p, *v);
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
  auto v = view();
  if (!v || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  if (auto* control = dynamic_cast<ui::Control*>(v.get())) {
    held_ = true;
    control->touchDown();
  } else {
    v->touched({e->position().x() / scale_, e->position().y() / scale_});
  }
  e->accept();
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!held_ || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  held_ = false;
  if (auto v = view())
    if (auto* control = dynamic_cast<ui::Control*>(v.get()))
      control->touchUp(rect().contains(e->position().toPoint()));
  e->accept();
}

void ViewWidget::cancelTouch() {
  if (!held_) return;
  held_ = false;
  if (auto v = view())
    if (auto* control = dynamic_cast<ui::Control*>(v.get())) control->touchCancel();
}

void ViewWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) cancelTouch();
  QWidget::changeEvent(e);
}

bool ViewWidget::event(QEvent* e) {
  // Another widget took the mouse (a popup, a dialog): the finger is gone.
  if (e->type() == QEvent::UngrabMouse) cancelTouch();
  return QWidget::event(e);
}

}  // namespace qn::qt
