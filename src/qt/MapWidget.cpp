#include "qt/MapWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace qn::qt {

namespace {
double mercatorY(double latitude) {
  const double lat = std::clamp(latitude, -85.0, 85.0) * std::numbers::pi / 180;
  return std::log(std::tan(std::numbers::pi / 4 + lat / 2));
}

// A grid step giving a handful of lines across `span` degrees.
double gridStep(double span) {
  for (double step :
       {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0, 10.0, 15.0, 30.0})
    if (span / step <= 8) return step;
  return 45;
}
}  // namespace

QPointF MapWidget::project(const ui::Region& r, const ui::Coordinate& c, QSizeF size) {
  const double west = r.center.longitude - r.longitudeDelta / 2;
  const double top = mercatorY(r.center.latitude + r.latitudeDelta / 2);
  const double bottom = mercatorY(r.center.latitude - r.latitudeDelta / 2);
  const double x = (c.longitude - west) / r.longitudeDelta * size.width();
  const double y = (top - mercatorY(c.latitude)) / std::max(1e-9, top - bottom) * size.height();
  return {x, y};
}

void MapWidget::paintFace(QPainter& p, ui::View& v) {
  auto& map = static_cast<ui::MapView&>(v);
  const ui::Region& r = map.region();
  const QSizeF size = QWidget::size();
  p.fillRect(rect(), QColor(232, 236, 224));
  p.setPen(QPen(QColor(200, 205, 190), 1));
  const double lonStep = gridStep(r.longitudeDelta), latStep = gridStep(r.latitudeDelta);
  const double west = r.center.longitude - r.longitudeDelta / 2;
  const double south = r.center.latitude - r.latitudeDelta / 2;
  for (double lon = std::ceil(west / lonStep) * lonStep; lon <= west + r.longitudeDelta;
       lon += lonStep) {
    const double x = project(r, {r.center.latitude, lon}, size).x();
    p.drawLine(QPointF(x, 0), QPointF(x, size.height()));
  }
  for (double lat = std::ceil(south / latStep) * latStep; lat <= south + r.latitudeDelta;
       lat += latStep) {
    const double y = project(r, {lat, r.center.longitude}, size).y();
    p.drawLine(QPointF(0, y), QPointF(size.width(), y));
  }
  const double s = scale();
  for (const auto& a : map.annotations()) {
    const QPointF at = project(r, a.coordinate, size);
    p.setPen(QPen(QColor(60, 60, 60), 1.5 * s));
    p.drawLine(at, at - QPointF(0, 14 * s));
    p.setBrush(toQColor(a.pinColor));
    p.drawEllipse(at - QPointF(0, 18 * s), 5 * s, 5 * s);
    if (map.selectedAnnotation() == a.id && !a.title.empty()) {
      QFont font = p.font();
      font.setPixelSize(static_cast<int>(12 * s));
      p.setFont(font);
      const QString title = QString::fromStdString(a.title);
      QRectF box = p.fontMetrics().boundingRect(title).adjusted(-6 * s, -3 * s, 6 * s, 3 * s);
      box.moveCenter(at - QPointF(0, 36 * s));
      p.setBrush(QColor(255, 255, 255, 230));
      p.setPen(QColor(120, 120, 120));
      p.drawRoundedRect(box, 5 * s, 5 * s);
      p.setPen(Qt::black);
      p.drawText(box, Qt::AlignCenter, title);
    }
  }
  if (map.showsUserLocation() && map.userLocation()) {
    const QPointF at = project(r, *map.userLocation(), size);
    p.setPen(QPen(Qt::white, 2 * s));
    p.setBrush(QColor(30, 120, 240));
    p.drawEllipse(at, 6 * s, 6 * s);
  }
  paintBackground(p, v, 1);
}

void MapWidget::mousePressEvent(QMouseEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::MapView>(view());
  if (!v) return;
  std::optional<std::string> hit;
  double best = 20 * scale();
  for (const auto& a : v->annotations()) {
    const QPointF pin = project(v->region(), a.coordinate, size()) - QPointF(0, 14 * scale());
    const double d = QLineF(pin, e->position()).length();
    if (d < best) {
      best = d;
      hit = a.id;
    }
  }
  v->userSelectedAnnotation(hit);
  e->accept();
}

}  // namespace qn::qt
