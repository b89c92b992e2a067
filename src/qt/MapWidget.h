#pragma once
// Draws a map view without tiles: a plain Web-Mercator projection of the region with a
// graticule, the pins with the selected one's title, and the person's position.
#include <optional>

#include "platform/ui/MapView.h"
#include "qt/ViewWidget.h"

namespace qn::qt {

class MapWidget : public ViewWidget {
 public:
  using ViewWidget::ViewWidget;
  // Where a coordinate lands in the widget for the given region and size.
  static QPointF project(const ui::Region& region, const ui::Coordinate& c, QSizeF size);

 protected:
  void paintFace(QPainter& p, ui::View& v) override;
  void mousePressEvent(QMouseEvent* e) override;
};

}  // namespace qn::qt
