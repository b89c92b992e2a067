/*
 * Paints a map view and turns mouse input into the view's touch, pan, zoom and pin-selection
 * calls. Each paint draws the background, a graticule where tiles are absent or failed, and the
 * tiles of the zoom that fits the width. It then draws pins, the user's position, the selected
 * pin's callout, the credit and a failure note. Decoded tiles sit in one process-wide cache shared
 * by all map widgets. Each widget's loader is made at its first paint with a valid template and
 * repaints the widget as tiles arrive or fail. tilesComplete_ and tilesFailed_ carry state from
 * one paint to the next.
 */
#include "qt/MapWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWheelEvent>
#include <cmath>

#include "platform/Config.h"
#include "platform/ui/MapTiles.h"

namespace qn::qt {

namespace {

constexpr double kTilePixels = 256;
constexpr double kDragThreshold = 4;  // pixels a press may wander and still be a click
constexpr int kMaxDecodedTiles = 128;

// A grid step giving a handful of lines across `span` degrees.
double gridStep(double span) {
  // For a 0.3-degree span, 0.025 gives 12 lines and 0.05 gives 6, so 0.05 is chosen. Spans over
  // 240 degrees fall through to 45.
  for (double step :
       {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5, 5.0, 10.0, 15.0, 30.0})
    if (span / step <= 8) return step;
  return 45;
}

// Decoded tiles, shared by every map widget of the process and dropped oldest first.
struct DecodedTiles {
  std::map<ui::TileKey, QPixmap> pixmaps;
  std::vector<ui::TileKey> order;
  void add(const ui::TileKey& key, QPixmap pixmap) {
    // Eviction follows first insertion: replacing a key already held keeps its place in order.
    if (!pixmaps.count(key)) order.push_back(key);
    pixmaps[key] = std::move(pixmap);
    // Past 128 keys the front of order, the oldest, is erased from both the map and the list,
    // keeping the two the same size.
    while (order.size() > kMaxDecodedTiles) {
      pixmaps.erase(order.front());
      order.erase(order.begin());
    }
  }
};

DecodedTiles& decodedTiles() {
  static DecodedTiles tiles;
  return tiles;
}

}  // namespace

MapWidget::MapWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent)
    : ViewWidget(std::move(view), scale, parent) {}

// Defined here, where ui::MapTiles is complete, so the unique_ptr can delete it.
MapWidget::~MapWidget() = default;

QPointF MapWidget::project(const ui::Region& region, const ui::Coordinate& c, QSizeF size) {
  const ui::Point p = ui::MapView::project(region, c, {size.width(), size.height()});
  return {p.x, p.y};
}

void MapWidget::paintGrid(QPainter& p, const ui::Region& r) {
  const QSizeF size = QWidget::size();
  p.setPen(QPen(QColor(200, 205, 190), 1));
  const double lonStep = gridStep(r.longitudeDelta), latStep = gridStep(r.latitudeDelta);
  const double west = r.center.longitude - r.longitudeDelta / 2;
  const double south = r.center.latitude - r.latitudeDelta / 2;
  // Starts at the first multiple of the step at or east of the west edge. With west at -0.37 and a
  // step of 0.1 it gives -0.3, -0.2 and so on up to the east edge.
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
}

MapWidget::TileCoverage MapWidget::paintTiles(QPainter& p, ui::MapView& map) {
  const std::string& url = map.tileURLTemplate();
  // An invalid template draws no tiles and reports incomplete with no failures. If no loader was
  // ever made, paintFace draws the graticule.
  if (!ui::MapTiles::isValidTemplate(url)) return {false, 0};
  if (!tiles_) {
    tiles_ = std::make_unique<ui::MapTiles>(
        url, Config::shared().dataDir() / "tiles",
        [this](const ui::TileKey& key, const std::string& bytes) {
          QPixmap pixmap;
          if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                   static_cast<uint>(bytes.size())))
            return false;
          decodedTiles().add(key, std::move(pixmap));
          update();
          return true;
        });
    tiles_->setOnFailure([this](const ui::TileKey&) { update(); });
  }
  const ui::MapRect m = ui::mapRectForRegion(map.region());
  const double widthPx = QWidget::width();
  // The zoom at which 256-pixel tiles fill the width. A 512-pixel widget showing a quarter of the
  // world (m.width 0.25) needs 8 tiles across, so z = log2(8) = 3, clamped to 0..kMaxZoom.
  const int z =
      std::clamp(static_cast<int>(std::lround(std::log2(widthPx / (kTilePixels * m.width)))), 0,
                 ui::MapTiles::kMaxZoom);
  const int n = 1 << z;
  TileCoverage coverage;
  // Rows are clamped to the world's 0..n-1. Columns are not, because longitude wraps.
  for (int ty = std::max(0, static_cast<int>(std::floor(m.y * n)));
       ty <= std::min(n - 1, static_cast<int>(std::floor((m.y + m.height) * n))); ++ty)
    for (int tx = static_cast<int>(std::floor(m.x * n));
         tx <= static_cast<int>(std::floor((m.x + m.width) * n)); ++tx) {
      // The column wraps into 0..n-1, so -1 with n = 8 fetches column 7, while the target
      // rectangle keeps the unwrapped tx and sits left of the world's edge.
      const ui::TileKey key{z, ((tx % n) + n) % n, ty};
      const QRectF target((tx / double(n) - m.x) / m.width * widthPx,
                          (ty / double(n) - m.y) / m.height * QWidget::height(),
                          widthPx / (m.width * n), QWidget::height() / (m.height * n));
      auto& cache = decodedTiles().pixmaps;
      if (auto it = cache.find(key); it != cache.end()) {
        p.drawPixmap(target, it->second, it->second.rect());
      } else {
        const bool failed = tiles_->hasFailed(key);
        // complete stays true only while every missing tile has already failed.
        coverage.complete = coverage.complete && failed;
        coverage.failed += failed ? 1 : 0;
        tiles_->request(key);
      }
    }
  return coverage;
}

void MapWidget::paintTilesFailed(QPainter& p) {
  const double s = scale();
  QFont font = p.font();
  font.setPixelSize(static_cast<int>(13 * s));
  const QString text = QStringLiteral("The map could not be loaded.");
  const QFontMetricsF fm(font);
  const double pad = 8 * s;
  const double w = std::min(fm.horizontalAdvance(text) + 2 * pad, QWidget::width() - 4 * s);
  const QRectF box((QWidget::width() - w) / 2, 10 * s, w, fm.height() + pad);
  p.setPen(QPen(QColor(150, 150, 150), 1));
  p.setBrush(QColor(255, 255, 255, 230));
  p.drawRoundedRect(box, 6 * s, 6 * s);
  p.setFont(font);
  p.setPen(QColor(40, 40, 40));
  p.drawText(box, Qt::AlignCenter, text);
}

void MapWidget::paintAttribution(QPainter& p, const std::string& text) {
  const double s = scale();
  QFont font = p.font();
  font.setPixelSize(static_cast<int>(10 * s));
  const QString credit = QString::fromStdString(text);
  const QFontMetricsF fm(font);
  const double pad = 3 * s;
  const QRectF box(QWidget::width() - fm.horizontalAdvance(credit) - 2 * pad,
                   QWidget::height() - fm.height() - 2 * pad / 3,
                   fm.horizontalAdvance(credit) + 2 * pad, fm.height() + 2 * pad / 3);
  p.fillRect(box, QColor(255, 255, 255, 200));
  p.setFont(font);
  p.setPen(QColor(40, 40, 40));
  p.drawText(box, Qt::AlignCenter, credit);
}

void MapWidget::paintCallout(QPainter& p, const ui::Annotation& a, QPointF pinHead) {
  const double s = scale();
  QFont titleFont = p.font();
  titleFont.setPixelSize(static_cast<int>(13 * s));
  titleFont.setBold(true);
  QFont subFont = titleFont;
  subFont.setBold(false);
  subFont.setPixelSize(static_cast<int>(11 * s));
  const QString title = QString::fromStdString(a.title);
  const QString sub = QString::fromStdString(a.subtitle);
  const QFontMetricsF tm(titleFont), sm(subFont);
  const double pad = 7 * s;
  const double w =
      std::max(tm.horizontalAdvance(title), sub.isEmpty() ? 0 : sm.horizontalAdvance(sub)) +
      2 * pad;
  const double h = tm.height() + (sub.isEmpty() ? 0 : sm.height()) + 2 * pad * 0.7;
  const double tail = 7 * s;
  QRectF box(pinHead.x() - w / 2, pinHead.y() - 8 * s - tail - h, w, h);
  // Kept inside the map, the tail still pointing at the pin.
  box.moveLeft(std::clamp(box.left(), 2.0, std::max(2.0, QWidget::width() - w - 2)));
  box.moveTop(std::max(2.0, box.top()));
  QPainterPath path;
  path.addRoundedRect(box, 6 * s, 6 * s);
  QPainterPath tip;
  // Follows the pin but stays 8 points in from the box's ends.
  const double tipX = std::clamp(pinHead.x(), box.left() + 8 * s, box.right() - 8 * s);
  // Starting 1 pixel inside the box lets the union drop the line across the tail's base.
  tip.moveTo(tipX - tail, box.bottom() - 1);
  tip.lineTo(tipX, box.bottom() + tail);
  tip.lineTo(tipX + tail, box.bottom() - 1);
  tip.closeSubpath();
  path = path.united(tip);
  p.setPen(QPen(QColor(110, 110, 110), 1));
  p.setBrush(QColor(255, 255, 255, 240));
  p.drawPath(path);
  p.setPen(Qt::black);
  p.setFont(titleFont);
  QRectF line(box.left() + pad, box.top() + pad * 0.7, w - 2 * pad, tm.height());
  p.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, title);
  if (!sub.isEmpty()) {
    p.setFont(subFont);
    p.setPen(QColor(70, 70, 70));
    p.drawText(QRectF(line.left(), line.bottom(), line.width(), sm.height()),
               Qt::AlignHCenter | Qt::AlignVCenter, sub);
  }
}

void MapWidget::paintFace(QPainter& p, ui::View& v) {
  auto& map = static_cast<ui::MapView&>(v);
  const ui::Region& r = map.region();
  const QSizeF size = QWidget::size();
  p.fillRect(rect(), QColor(232, 236, 224));
  // Under the tiles: it shows where none could be drawn.
  if (tilesFailed_) paintGrid(p, r);
  const TileCoverage coverage = paintTiles(p, map);
  const bool tilesDone = coverage.complete;
  if (!tiles_) paintGrid(p, r);
  // A first failure is known only after the tiles are drawn, too late for the grid under them.
  // Since tilesFailed_ is then set, the requested repaint draws it.
  if (tiles_ && coverage.failed > 0 && !tilesFailed_) update();  // again, with the graticule
  tilesFailed_ = tiles_ && coverage.failed > 0;
  // Fires only on a change from incomplete to complete, since tilesComplete_ remembers the last
  // paint.
  if (tiles_ && tilesDone && !tilesComplete_) {
    // Reported after this paint, so the map's owner may change the view as it likes.
    std::weak_ptr<ui::View> weak = view();
    QMetaObject::invokeMethod(
        this,
        [weak] {
          if (auto m = std::dynamic_pointer_cast<ui::MapView>(weak.lock()))
            m->didFinishLoadingMap();
        },
        Qt::QueuedConnection);
  }
  tilesComplete_ = tilesDone;
  p.setRenderHint(QPainter::Antialiasing);
  const double s = scale();
  const ui::Annotation* selected = nullptr;
  // Each pin is a 14-point stem up from its coordinate with a 5-point head centred 18 points up.
  // The selected one is kept so its callout is drawn after all pins.
  for (const auto& a : map.annotations()) {
    const QPointF at = project(r, a.coordinate, size);
    p.setPen(QPen(QColor(60, 60, 60), 1.5 * s));
    p.drawLine(at, at - QPointF(0, 14 * s));
    p.setBrush(toQColor(a.pinColor));
    p.drawEllipse(at - QPointF(0, 18 * s), 5 * s, 5 * s);
    if (map.selectedAnnotation() == a.id) selected = &a;
  }
  if (map.showsUserLocation() && map.userLocation()) {
    const QPointF at = project(r, *map.userLocation(), size);
    p.setPen(QPen(Qt::white, 2 * s));
    p.setBrush(QColor(30, 120, 240));
    p.drawEllipse(at, 6 * s, 6 * s);
  }
  // The callout last, over every pin.
  if (selected && !selected->title.empty())
    paintCallout(p, *selected, project(r, selected->coordinate, size) - QPointF(0, 23 * s));
  if (tiles_ && !map.tileAttribution().empty()) paintAttribution(p, map.tileAttribution());
  if (tilesFailed_) paintTilesFailed(p);
  paintBackground(p, v, 1);
}

void MapWidget::mousePressEvent(QMouseEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::MapView>(view());
  if (!v || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  // The press counts as a touch at once; the moves and the release decide whether it is a drag or
  // a click.
  v->userTouched();
  pressAt_ = lastAt_ = e->position();
  dragged_ = false;
  e->accept();
}

void MapWidget::mouseMoveEvent(QMouseEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::MapView>(view());
  if (!v || !pressAt_) return QWidget::mouseMoveEvent(e);
  // Moves within 4 pixels of the press are ignored so a shaky click still selects. Once past that
  // distance, every move pans.
  if (!dragged_ && QLineF(*pressAt_, e->position()).length() < kDragThreshold) return;
  dragged_ = true;
  // The step is from the last move, divided by the scale: a 10-pixel move at scale 2 pans 5.
  const QPointF d = e->position() - *lastAt_;
  lastAt_ = e->position();
  v->userPanned(d.x() / scale(), d.y() / scale());
  e->accept();
}

void MapWidget::mouseReleaseEvent(QMouseEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::MapView>(view());
  if (!v || !pressAt_ || e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
  pressAt_.reset();
  if (dragged_) return;
  std::optional<std::string> hit;
  // The nearest pin within 20 points wins, measured to the top of its stem 14 points above the
  // coordinate. If no pin is that close, no id is passed.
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

void MapWidget::wheelEvent(QWheelEvent* e) {
  auto v = std::dynamic_pointer_cast<ui::MapView>(view());
  if (!v) return QWidget::wheelEvent(e);
  v->userTouched();
  // One notch (120) zooms by a factor of two.
  v->userZoomed(std::pow(2.0, e->angleDelta().y() / 120.0));
  e->accept();
}

}  // namespace qn::qt
