#pragma once
// Draws a map view: tiles from the configured server with its credit when there is one, else a
// plain background with a graticule (also under tiles that could not be loaded, with a line
// that says so); the pins, the selected pin's callout (title and subtitle) and
// the person's position. A press is a touch; a drag pans, the wheel zooms, a click without a
// drag selects the pin under it.
#include <QPointF>
#include <map>
#include <memory>
#include <optional>

#include "platform/ui/MapView.h"
#include "qt/ViewWidget.h"

namespace qn::ui {
class MapTiles;
}

namespace qn::qt {

class MapWidget : public ViewWidget {
 public:
  MapWidget(std::shared_ptr<ui::View> view, double scale, QWidget* parent = nullptr);
  ~MapWidget() override;
  // Where a coordinate lands in the widget for the given region and size.
  static QPointF project(const ui::Region& region, const ui::Coordinate& c, QSizeF size);

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;

 private:
  void paintGrid(QPainter& p, const ui::Region& r);
  struct TileCoverage {
    bool complete = true;  // every tile the region needs was drawn or has failed
    int failed = 0;        // tiles the region needs that could not be loaded
  };
  TileCoverage paintTiles(QPainter& p, ui::MapView& map);
  // A line over the map saying that its tiles could not be loaded.
  void paintTilesFailed(QPainter& p);
  void paintCallout(QPainter& p, const ui::Annotation& a, QPointF pinHead);
  // The tile server's credit, in the bottom right corner.
  void paintAttribution(QPainter& p, const std::string& text);

  std::unique_ptr<ui::MapTiles> tiles_;
  std::optional<QPointF> pressAt_, lastAt_;
  bool dragged_ = false;
  bool tilesComplete_ = false;
  bool tilesFailed_ = false;  // at the last paint: the graticule shows where tiles are missing
};

}  // namespace qn::qt
