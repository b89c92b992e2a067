#include "platform/ui/MapView.h"

#include <algorithm>

namespace qn::ui {

void MapView::setRegion(const Region& r, bool /*animated*/) {
  region_ = r;
  region_.latitudeDelta = std::clamp(r.latitudeDelta, 0.001, 180.0);
  region_.longitudeDelta = std::clamp(r.longitudeDelta, 0.001, 360.0);
  changed();
}

void MapView::showAnnotations() {
  if (annotations_.empty()) return;
  double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
  for (const auto& a : annotations_) {
    minLat = std::min(minLat, a.coordinate.latitude);
    maxLat = std::max(maxLat, a.coordinate.latitude);
    minLon = std::min(minLon, a.coordinate.longitude);
    maxLon = std::max(maxLon, a.coordinate.longitude);
  }
  // A fifth of margin around the pins, and never closer than about a kilometre.
  setRegion({{(minLat + maxLat) / 2, (minLon + maxLon) / 2},
             std::max(0.01, (maxLat - minLat) * 1.4),
             std::max(0.01, (maxLon - minLon) * 1.4)});
}

void MapView::addAnnotation(Annotation a) {
  annotations_.push_back(std::move(a));
  changed();
}

void MapView::removeAnnotation(const std::string& id) {
  std::erase_if(annotations_, [&](const Annotation& a) { return a.id == id; });
  if (selected_ == id) selected_.reset();
  changed();
}

void MapView::removeAllAnnotations() {
  annotations_.clear();
  selected_.reset();
  changed();
}

void MapView::setShowsUserLocation(bool on) {
  showsUser_ = on;
  changed();
}

void MapView::setUserLocation(std::optional<Coordinate> c) {
  user_ = c;
  changed();
}

void MapView::userSelectedAnnotation(std::optional<std::string> id) {
  if (id && std::none_of(annotations_.begin(), annotations_.end(),
                         [&](const Annotation& a) { return a.id == *id; }))
    id.reset();
  selected_ = id;
  changed();
  if (onSelect_) onSelect_(selected_);
}

}  // namespace qn::ui
