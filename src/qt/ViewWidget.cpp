/*
 * Paints a view's background, border and scale, and turns left-button presses into the view's
 * touch calls. A press takes one of three paths: a view that tracks touches gets began, moved and
 * ended in superview points; a control gets touchDown and touchUp; any other view gets a single
 * touched call. held_ and tracking_ record the open path until release, or until cancelTouch runs
 * when the window deactivates or another widget takes the mouse. One background fade runs at a
 * time, and its colour replaces the view's own in paintBackground until it finishes or is stopped.
 */
#include "qt/ViewWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

#include "platform/ui/Control.h"

namespace qn::qt {

// Only alpha is scaled: alpha 0.8 with alphaFactor 0.5 paints at 0.4.
QColor toQColor(const ui::Color& c, double alphaFactor) {
  return QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                          static_cast<float>(c.a * alphaFactor));
}

namespace {
// Linearises each sRGB channel and weights it into relative luminance, from 0 for black to 1 for
// white.
double luminance(const QColor& c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Alpha is dropped and the result is opaque; t=0 gives a and t=1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}
}  // namespace

QColor readableOn(const QColor& text, const QColor& background) {
  // The text as it actually appears, blended over the background by its own alpha.
  const QColor seen = mix(background, text, text.alphaF());
  const double bg = luminance(background);
  // A light background pushes the text towards black, and a dark one towards white.
  const QColor extreme = bg > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  auto ratio = [bg](const QColor& c) {
    const double l = luminance(c);
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the largest ratio possible.
    return (std::max(l, bg) + 0.05) / (std::min(l, bg) + 0.05);
  };
  // Walks towards the extreme in steps of 0.05 and stops at the first colour that reaches 4.5:1,
  // so the text changes as little as it can.
  for (double t = 0; t <= 1.0; t += 0.05)
    if (const QColor c = mix(seen, extreme, t); ratio(c) >= 4.5) return c;
  return extreme;
}

ViewWidget::ViewWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : QWidget(parent), view_(view), scale_(scale) {
  // Qt does not clear the widget before painting, so paintBackground's fill is the only background
  // drawn.
  setAttribute(Qt::WA_NoSystemBackground);
}

void ViewWidget::fadeBackground(const ui::Color& from, const ui::Color& to, int durationMs,
                                const QEasingCurve& curve, int delayMs) {
  if (fade_) fade_->stop();  // deletes it
  fadeTo_ = to;
  fading_ = toQColor(from);
  // fading_ is set before the animation starts, so `from` shows at once, including through any
  // delay.
  update();
  // Qt interpolates colours channel by channel, alpha included.
  auto* colour = new QVariantAnimation(this);
  colour->setStartValue(toQColor(from));
  colour->setEndValue(toQColor(to));
  colour->setDuration(durationMs);
  colour->setEasingCurve(curve);
  connect(colour, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    fading_ = value.value<QColor>();
    update();
  });
  QAbstractAnimation* run = colour;
  if (delayMs > 0) {
    auto* group = new QSequentialAnimationGroup(this);
    group->addPause(delayMs);
    group->addAnimation(colour);
    run = group;
  }
  // Connected to the group when there is a delay, so clearing happens only after the pause and the
  // colour change; the view itself already holds `to`.
  connect(run, &QAbstractAnimation::finished, this, [this] {
    fading_.reset();
    update();
  });
  fade_ = run;
  run->start(QAbstractAnimation::DeleteWhenStopped);
}

void ViewWidget::endStaleBackgroundFade(const ui::View& v) {
  // The fade is kept only while the view is visible and still holds the colour the fade ends on.
  if (!fade_ || (!v.isHidden() && v.backgroundColor() == fadeTo_)) return;
  fade_->stop();
  fading_.reset();
  update();
}

void ViewWidget::paintBackground(QPainter& p, ui::View& v, double alphaFactor) {
  const double r = v.cornerRadius() * scale_;
  const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(area, r, r);
  QColor fill = fading_.value_or(toQColor(v.backgroundColor()));
  fill.setAlphaF(fill.alphaF() * static_cast<float>(alphaFactor));
  // A square view covers its whole rectangle: the half-pixel inset that keeps rounded corners and
  // borders crisp would leave a seam along each side through which the screen below shows.
  if (fill.alpha() > 0 && r <= 0)
    p.fillRect(rect(), fill);
  else if (fill.alpha() > 0)
    p.fillPath(path, fill);
  // The border follows the inset path even on a square view, so its stroke sits half a pixel
  // inside the edge.
  if (v.borderWidth() > 0 && !v.borderColor().isClear()) {
    p.setPen(QPen(toQColor(v.borderColor(), alphaFactor), v.borderWidth() * scale_));
    p.drawPath(path);
  }
}

void ViewWidget::paintFace(QPainter& p, ui::View& v) {
  paintBackground(p, v, 1);
}

void ViewWidget::setOwnOpacity(double opacity) {
  if (opacity == ownOpacity_) return;
  ownOpacity_ = opacity;
  update();
}

void ViewWidget::paintEvent(QPaintEvent*) {
  auto v = view();
  if (!v) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(ownOpacity_);
  // With scale 0.9, a 100×40 widget draws at 90×36, leaving margins of 5 and 2 pixels.
  if (v->scale() != 1) {
    // A view's scale is about its centre (the talk button shrinks while held).
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(v->scale(), v->scale());
    p.translate(-width() / 2.0, -height() / 2.0);
  }
  paintFace(p, *v);
}

void ViewWidget::mousePressEvent(QMouseEvent* e) {
  auto v = view();
  if (!v || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  if (v->tracksTouches()) {
    // held_ lets release and cancel act on the press, and tracking_ routes mouse moves to the
    // view.
    held_ = tracking_ = true;
    v->touchesBegan(inSuperview(e->position()));
  } else if (auto* control = dynamic_cast<ui::Control*>(v.get())) {
    held_ = true;
    control->touchDown();
  } else {
    // No release follows this path, because held_ stays false; the point is in the widget's own
    // points, not the superview's.
    v->touched({e->position().x() / scale_, e->position().y() / scale_});
  }
  e->accept();
}

void ViewWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!held_ || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  held_ = false;
  auto v = view();
  // std::exchange clears tracking_ as it tests it, so later moves are no longer reported.
  if (v && std::exchange(tracking_, false))
    v->touchesEnded(inSuperview(e->position()));
  else if (auto* control = dynamic_cast<ui::Control*>(v.get()))
    control->touchUp(rect().contains(e->position().toPoint()));
  e->accept();
}

void ViewWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!tracking_) return QWidget::mouseMoveEvent(e);
  if (auto v = view()) v->touchesMoved(inSuperview(e->position()));
  e->accept();
}

ui::Point ViewWidget::inSuperview(QPointF p) const {
  const QPointF q = mapToParent(p);
  // At scale 2, a widget at (10,20) pressed at (4,6) maps to (14,26) in its parent, which is
  // (7,13) in points.
  return {q.x() / scale_, q.y() / scale_};
}

void ViewWidget::cancelTouch() {
  if (!held_) return;
  held_ = false;
  auto v = view();
  if (v && std::exchange(tracking_, false))
    v->touchesCancelled();
  else if (auto* control = dynamic_cast<ui::Control*>(v.get()))
    control->touchCancel();
}

void ViewWidget::changeEvent(QEvent* e) {
  // Deactivating the window while a press is held cancels the touch.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) cancelTouch();
  QWidget::changeEvent(e);
}

bool ViewWidget::event(QEvent* e) {
  // Another widget took the mouse (a popup, a dialog): the finger is gone.
  if (e->type() == QEvent::UngrabMouse) cancelTouch();
  return QWidget::event(e);
}

}  // namespace qn::qt
