#include "qt/ImageWidget.h"

#include <qdrawutil.h>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/ImageView.h"
#include "qt/Images.h"

namespace qn::qt {

void ImageWidget::paintFace(QPainter& p, ui::View& v) {
  auto& iv = static_cast<ui::ImageView&>(v);
  paintBackground(p, v, 1);
  if (const auto& decoded = iv.image()) {
    // The view's pixels stay with the view; the QImage only looks at them while painting.
    const QImage picture(decoded->rgba.data(), decoded->width, decoded->height, decoded->width * 4,
                         QImage::Format_RGBA8888);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), picture);
    return;
  }
  QPixmap image = loadImage(iv.imageName(), scale());
  if (image.isNull()) {
    if (v.kind() == ui::View::Kind::Bubble)
      paintBubble(p, iv.mirroredHorizontally(), iv.mirroredVertically());
    return;
  }
  if (iv.mirroredHorizontally() || iv.mirroredVertically())
    image = QPixmap::fromImage(
        image.toImage().mirrored(iv.mirroredHorizontally(), iv.mirroredVertically()));
  if (iv.isTiled()) {
    p.drawTiledPixmap(rect(), image);
    return;
  }
  if (iv.leftCap() > 0 || iv.topCap() > 0) {
    // The caps keep their size; one point's row and column in between stretch. The image
    // is already at the window's scale, so its margins are the target's too.
    const double s = scale();
    const int l = static_cast<int>(iv.leftCap() * s), t = static_cast<int>(iv.topCap() * s);
    const int middle = std::max(1, static_cast<int>(s));
    const QMargins margins(l, t, std::max(0, image.width() - l - middle),
                           std::max(0, image.height() - t - middle));
    qDrawBorderPixmap(&p, rect(), margins, image, image.rect(), margins);
    return;
  }
  p.drawPixmap(rect(), image);
}

void ImageWidget::paintBubble(QPainter& p, bool mirrorH, bool mirrorV) {
  // Drawn unmirrored (tail out of the bottom-right, close mark top-right), then flipped.
  const double s = scale();
  p.save();
  p.translate(mirrorH ? width() : 0, mirrorV ? height() : 0);
  p.scale(mirrorH ? -1 : 1, mirrorV ? -1 : 1);
  const QRectF body = QRectF(rect()).adjusted(6 * s, 6 * s, -22 * s, -22 * s);
  QPainterPath path;
  path.addRoundedRect(body, 14 * s, 14 * s);
  QPainterPath tail;
  tail.moveTo(body.right() - 30 * s, body.bottom() - 2 * s);
  tail.lineTo(width() - 2 * s, height() - 2 * s);
  tail.lineTo(body.right() - 2 * s, body.bottom() - 26 * s);
  tail.closeSubpath();
  path = path.united(tail);
  p.setPen(QPen(QColor(170, 140, 20), 2 * s));
  p.setBrush(QColor(255, 236, 120));
  p.drawPath(path);
  const QPointF mark(body.right() - 16 * s, body.top() + 16 * s);
  p.setPen(QPen(QColor(120, 100, 20), 2.5 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(mark + QPointF(-6 * s, -6 * s), mark + QPointF(6 * s, 6 * s));
  p.drawLine(mark + QPointF(-6 * s, 6 * s), mark + QPointF(6 * s, -6 * s));
  p.restore();
}

}  // namespace qn::qt
