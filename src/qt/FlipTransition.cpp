/*
 * Plays a turn-over animation on a widget. play grabs the target's new look, puts an overlay child
 * holding both pictures over it, and starts a 0-to-1 animation whose values repaint the overlay.
 * paintEvent and frameAt share paintFrame, so a frame rendered off screen matches the one shown at
 * the same progress. The overlay deletes itself once the animation finishes.
 */
#include "qt/FlipTransition.h"

#include <QPainter>
#include <QTransform>

namespace qn::qt {

FlipTransition* FlipTransition::play(QWidget* target, QPixmap before, bool fromLeft,
                                     int durationMs) {
  // Grabbed before the overlay is created, so it holds only the target's new state.
  QPixmap after = target->grab();
  auto* flip = new FlipTransition(target, std::move(before), std::move(after), fromLeft);
  flip->turn_.setDuration(durationMs);
  flip->turn_.start();
  return flip;
}

FlipTransition::FlipTransition(QWidget* target, QPixmap before, QPixmap after, bool fromLeft)
    : QWidget(target), before_(std::move(before)), after_(std::move(after)), fromLeft_(fromLeft) {
  setObjectName("flipTransition");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(target->rect());
  turn_.setStartValue(0.0);
  turn_.setEndValue(1.0);
  turn_.setEasingCurve(QEasingCurve::InOutQuad);
  connect(&turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    progress_ = v.toDouble();
    update();
  });
  connect(&turn_, &QVariantAnimation::finished, this, &QObject::deleteLater);
  raise();
  show();
}

QImage FlipTransition::frameAt(double progress) const {
  QImage frame(size(), QImage::Format_RGB32);
  QPainter p(&frame);
  paintFrame(p, progress);
  return frame;
}

void FlipTransition::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintFrame(p, progress_);
}

void FlipTransition::paintFrame(QPainter& p, double progress) const {
  p.fillRect(rect(), Qt::black);
  // The first half turns the old face edge-on, the second turns the new face in.
  const bool firstHalf = progress < 0.5;
  // From the right, progress 0.25 gives 45 degrees on the old face and 0.75 gives -45 on the new
  // one. Both faces are edge-on at 0.5, and fromLeft flips the sign.
  const double angle = (firstHalf ? progress : progress - 1) * 180 * (fromLeft_ ? -1 : 1);
  const QPixmap& face = firstHalf ? before_ : after_;
  const QPointF centre = QRectF(rect()).center();
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(angle, Qt::YAxis);
  turn.translate(-centre.x(), -centre.y());
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setTransform(turn);
  p.drawPixmap(rect(), face, face.rect());
}

}  // namespace qn::qt
