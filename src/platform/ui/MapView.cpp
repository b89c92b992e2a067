/*
 * Converts coordinates to and from a 1 x 1 Web-Mercator plane and keeps MapView's state. Region
 * math is done as a MapRect on the plane and turned back with regionForMapRect, and every region
 * that is set goes through validRegion. Renderer gestures become setRegion or a selection and are
 * reported through the matching callback, and each setter marks the view changed. Points across
 * the 180th meridian use the copy of the world nearest the shown centre.
 */
#include "platform/ui/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/ui/MapTiles.h"

namespace qn::ui {

namespace {

constexpr double kPi = std::numbers::pi;
// The plane ends where a square world ends: about 85.05 degrees north and south.
constexpr double kMaxMercatorLatitude = 85.05112878;
constexpr double kMinSpan = 1e-6;  // degrees; below a centimetre

double toRadians(double degrees) {
  return degrees * kPi / 180;
}

}  // namespace

// Shifting by 180 before fmod puts the cut at the 180th meridian: 190 gives 10 - 180 = -170, and
// -190 gives -10 + 360 - 180 = 170; non-finite input gives 0.
double normalizedLongitude(double longitude) {
  if (!std::isfinite(longitude)) return 0;
  double l = std::fmod(longitude + 180, 360);
  if (l < 0) l += 360;
  return l - 180;
}

Point mapPointForCoordinate(const Coordinate& c) {
  // The clamp keeps tan finite. The equator maps to y = 0.5, and longitude is not normalized, so
  // 190 degrees gives x above 1.
  const double lat = toRadians(std::clamp(c.latitude, -kMaxMercatorLatitude, kMaxMercatorLatitude));
  const double y = 0.5 - std::log(std::tan(kPi / 4 + lat / 2)) / (2 * kPi);
  return {(c.longitude + 180) / 360, y};
}

Coordinate coordinateForMapPoint(Point p) {
  const double lat = std::atan(std::sinh(kPi * (1 - 2 * p.y))) * 180 / kPi;
  return {lat, p.x * 360 - 180};
}

MapRect mapRectForRegion(const Region& r) {
  const Region v = validRegion(r);
  const double west = v.center.longitude - v.longitudeDelta / 2;
  const Point nw = mapPointForCoordinate({v.center.latitude + v.latitudeDelta / 2, west});
  const Point se = mapPointForCoordinate({v.center.latitude - v.latitudeDelta / 2, west});
  // Both corners use the west longitude, so only their y counts. The floor keeps height above zero
  // for callers that divide by it, which matters when both corners clamp to the plane's edge.
  return {nw.x, nw.y, v.longitudeDelta / 360, std::max(se.y - nw.y, 1e-12)};
}

Region regionForMapRect(const MapRect& m) {
  // The plane's midpoint, which off the equator is not halfway in degrees between north and south.
  const Coordinate centre = coordinateForMapPoint({m.midX(), m.midY()});
  const double north = coordinateForMapPoint({m.x, m.y}).latitude;
  const double south = coordinateForMapPoint({m.x, m.y + m.height}).latitude;
  return validRegion({centre, north - south, m.width * 360});
}

Region validRegion(const Region& r) {
  Region v;
  v.latitudeDelta =
      std::isfinite(r.latitudeDelta) ? std::clamp(r.latitudeDelta, kMinSpan, 180.0) : 180;
  v.longitudeDelta =
      std::isfinite(r.longitudeDelta) ? std::clamp(r.longitudeDelta, kMinSpan, 360.0) : 360;
  v.center.latitude =
      std::isfinite(r.center.latitude) ? std::clamp(r.center.latitude, -90.0, 90.0) : 0;
  v.center.longitude = normalizedLongitude(r.center.longitude);
  return v;
}

std::optional<CoordinateBounds> boundsOf(const std::vector<Coordinate>& coordinates) {
  if (coordinates.empty()) return std::nullopt;
  CoordinateBounds b{90, -90, 0, 0};
  std::vector<double> lons;
  for (const auto& c : coordinates) {
    b.south = std::min(b.south, c.latitude);
    b.north = std::max(b.north, c.latitude);
    lons.push_back(normalizedLongitude(c.longitude));
  }
  // The shortest arc holding every longitude is the circle without its widest empty gap.
  std::sort(lons.begin(), lons.end());
  std::size_t afterGap = 0;
  // For 170 and -170: sorted -170, 170, wrap gap 20, inner gap 340, so afterGap = 1, west 170 and
  // east -170 + 360 = 190. If the wrap gap is widest, the arc simply runs from the lowest
  // longitude to the highest.
  double widest = lons.front() + 360 - lons.back();  // the gap across the 180th meridian
  for (std::size_t i = 1; i < lons.size(); ++i)
    if (lons[i] - lons[i - 1] > widest) {
      widest = lons[i] - lons[i - 1];
      afterGap = i;
    }
  b.west = lons[afterGap];
  b.east = afterGap == 0 ? lons.back() : lons[afterGap - 1] + 360;
  return b;
}

void MapView::setRegion(const Region& r, bool animated) {
  region_ = validRegion(r);
  changed();
  if (onRegionChange_) onRegionChange_(animated);
}

Region MapView::regionThatFits(const Region& r) const {
  MapRect m = mapRectForRegion(r);
  const double w = frame().width, h = frame().height;
  if (w > 0 && h > 0) {
    const double cx = m.midX(), cy = m.midY();
    // A 0.1 x 0.1 rectangle in a 200 x 100 view has ratio 1 < 2, so its width grows to 0.2 about
    // the centre; a view without size keeps the rectangle unchanged.
    if (m.width / m.height < w / h)
      m.width = m.height * w / h;
    else
      m.height = m.width * h / w;
    m.width = std::min(m.width, 1.0);
    m.height = std::min(m.height, 1.0);
    m.x = cx - m.width / 2;
    // Kept on the plane: a region never reaches past the poles' edge.
    m.y = std::clamp(cy - m.height / 2, 0.0, 1 - m.height);
  }
  return regionForMapRect(m);
}

Point MapView::project(const Region& region, const Coordinate& c, Size size) {
  const MapRect m = mapRectForRegion(region);
  Point p = mapPointForCoordinate(c);
  // The copy of the world nearest the centre: across the 180th meridian both sides meet.
  const double dx = p.x - m.midX();
  // Centred at 179 degrees (midX about 0.997) with the coordinate at -179 (x about 0.003), dx
  // rounds to -1 and x becomes about 1.003, just east of the centre.
  p.x -= std::round(dx);
  return {(p.x - m.x) / m.width * size.width, (p.y - m.y) / m.height * size.height};
}

Point MapView::pointForCoordinate(const Coordinate& c) const {
  return project(region_, c, frame().size());
}

Rect MapView::rectForRegion(const Region& r) const {
  const MapRect shown = mapRectForRegion(region_);
  MapRect m = mapRectForRegion(r);
  m.x -= std::round(m.midX() - shown.midX());  // the copy of the world nearest the view
  const double w = frame().width, h = frame().height;
  return {(m.x - shown.x) / shown.width * w, (m.y - shown.y) / shown.height * h,
          m.width / shown.width * w, m.height / shown.height * h};
}

void MapView::showAnnotations() {
  std::vector<Coordinate> all;
  for (const auto& a : annotations_) all.push_back(a.coordinate);
  const auto b = boundsOf(all);
  // The centre longitude may exceed 180 when the bounds cross the 180th meridian; validRegion
  // inside setRegion wraps it.
  if (!b) return;
  // A fifth of margin around the pins, and never closer than about a kilometre.
  setRegion(regionThatFits({{(b->south + b->north) / 2, (b->west + b->east) / 2},
                            std::max(0.01, (b->north - b->south) * 1.4),
                            std::max(0.01, (b->east - b->west) * 1.4)}));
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

void MapView::selectAnnotation(const std::string& id, bool /*animated*/) {
  // An unknown ID keeps the old selection, and onSelect_ fires only for user taps.
  if (std::none_of(annotations_.begin(), annotations_.end(),
                   [&](const Annotation& a) { return a.id == id; }))
    return;
  selected_ = id;
  changed();
}

void MapView::deselectAnnotation() {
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

void MapView::setTileURLTemplate(std::string url) {
  tileURL_ = std::move(url);
  changed();
}

void MapView::setTileAttribution(std::string text) {
  tileAttribution_ = std::move(text);
  changed();
}

void MapView::loadMap() {
  // With no usable template there are no tiles to wait for; otherwise the renderer reports the
  // finish.
  if (!MapTiles::isValidTemplate(tileURL_)) didFinishLoadingMap();
}

void MapView::userTouched() {
  if (onTouch_) onTouch_();
}

void MapView::userPanned(double dx, double dy) {
  const double w = frame().width, h = frame().height;
  if (w <= 0 || h <= 0) return;
  MapRect m = mapRectForRegion(region_);
  // A drag to the right moves the rectangle west so the plane follows: dx = 50 in a 200-point view
  // with width 0.1 moves x by 0.025, which is 9 degrees. x wraps through validRegion, while y
  // stays on the plane.
  m.x -= dx / w * m.width;
  m.y = std::clamp(m.y - dy / h * m.height, 0.0, std::max(0.0, 1 - m.height));
  setRegion(regionForMapRect(m));
}

void MapView::userZoomed(double factor) {
  // The negated test also rejects NaN.
  if (!(factor > 0) || !std::isfinite(factor)) return;
  MapRect m = mapRectForRegion(region_);
  const double cx = m.midX(), cy = m.midY();
  m.width = std::min(1.0, m.width / factor);
  m.height = std::min(1.0, m.height / factor);
  m.x = cx - m.width / 2;
  m.y = std::clamp(cy - m.height / 2, 0.0, 1 - m.height);
  setRegion(regionForMapRect(m));
}

void MapView::userSelectedAnnotation(std::optional<std::string> id) {
  // Unlike selectAnnotation, an unknown ID clears the selection, and onSelect_ fires on every tap.
  if (id && std::none_of(annotations_.begin(), annotations_.end(),
                         [&](const Annotation& a) { return a.id == *id; }))
    id.reset();
  selected_ = id;
  changed();
  if (onSelect_) onSelect_(selected_);
}

void MapView::didFinishLoadingMap() {
  if (onFinishLoading_) onFinishLoading_();
}

}  // namespace qn::ui
