#pragma once
// A map: a visible region on a Web-Mercator plane, pins with a title and a subtitle (the
// selected pin shows them in a callout), and the person's own position. The plane and its
// conversions live here, so the renderer draws exactly where the product computes.
// Main thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qn::ui {

struct Coordinate {
  double latitude = 0, longitude = 0;
  bool operator==(const Coordinate&) const = default;
};

struct Region {
  Coordinate center;
  double latitudeDelta = 180, longitudeDelta = 360;  // spans in degrees
  bool operator==(const Region&) const = default;
};

// A rectangle on the Mercator plane, where the whole world is 1 x 1: x grows eastwards from
// the 180th meridian, y southwards from the plane's northern edge (about 85.05 degrees).
struct MapRect {
  double x = 0, y = 0, width = 1, height = 1;
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
};

// The point of the plane for a coordinate; latitudes beyond the plane's edge are clamped.
Point mapPointForCoordinate(const Coordinate& c);
Coordinate coordinateForMapPoint(Point p);
// The plane's rectangle covering a region, and back. East may lie beyond x = 1 when a region
// crosses the 180th meridian.
MapRect mapRectForRegion(const Region& r);
Region regionForMapRect(const MapRect& m);
// A region a map can show: centre latitude within +-90, longitude in [-180, 180), spans
// above zero and at most 180 and 360 degrees.
Region validRegion(const Region& r);

// The latitudes and the shortest arc of longitude holding every coordinate: `east` may exceed
// 180 when the arc crosses the 180th meridian (then east - west is still the arc's width).
struct CoordinateBounds {
  double south = 0, north = 0, west = 0, east = 0;
};
std::optional<CoordinateBounds> boundsOf(const std::vector<Coordinate>& coordinates);
// Longitude brought into [-180, 180).
double normalizedLongitude(double longitude);

struct Annotation {
  std::string id, title, subtitle;
  Coordinate coordinate;
  Color pinColor = Color::rgba(0.85, 0.1, 0.1);
};

class MapView : public View {
 public:
  Kind kind() const override { return Kind::MapView; }

  // --- The region ---
  const Region& region() const { return region_; }
  // Takes the region as validRegion makes it, and reports the change.
  void setRegion(const Region& r, bool animated = false);
  // `r` widened to this view's aspect ratio, so all of it shows.
  Region regionThatFits(const Region& r) const;
  // Where a coordinate, or a region's rectangle, lies in this view for the shown region. A
  // coordinate on the far side of the 180th meridian is placed on the near side.
  Point pointForCoordinate(const Coordinate& c) const;
  Rect rectForRegion(const Region& r) const;
  // The same placing for any region and view size (the renderer draws with it).
  static Point project(const Region& region, const Coordinate& c, Size size);
  // The smallest region holding every annotation, with a margin.
  void showAnnotations();

  // --- Pins ---
  const std::vector<Annotation>& annotations() const { return annotations_; }
  void addAnnotation(Annotation a);
  void removeAnnotation(const std::string& id);
  void removeAllAnnotations();
  const std::optional<std::string>& selectedAnnotation() const { return selected_; }
  // Selecting shows the pin's callout; an ID not on the map selects nothing.
  void selectAnnotation(const std::string& id, bool animated = false);
  void deselectAnnotation();

  // --- The person's position ---
  bool showsUserLocation() const { return showsUser_; }
  void setShowsUserLocation(bool on);
  const std::optional<Coordinate>& userLocation() const { return user_; }
  void setUserLocation(std::optional<Coordinate> c);

  // --- Tiles ---
  // "https://host/{z}/{x}/{y}.png" of a tile server; empty: the plain background only.
  const std::string& tileURLTemplate() const { return tileURL_; }
  void setTileURLTemplate(std::string url);
  // The credit the tile server asks for, drawn on the map while its tiles show.
  const std::string& tileAttribution() const { return tileAttribution_; }
  void setTileAttribution(std::string text);
  // Starts loading what the map shows: without tiles it is loaded at once; with tiles the
  // renderer reports didFinishLoadingMap once the visible tiles are in.
  void loadMap();

  // --- Input from the renderer ---
  // Any press on the map, before it is known to be a tap, a drag or a zoom.
  void userTouched();
  // A drag by (dx, dy) points: the plane follows the pointer.
  void userPanned(double dx, double dy);
  // A zoom by `factor` (above 1: closer) about the view's centre.
  void userZoomed(double factor);
  // A tap on a pin (or on the empty map: none).
  void userSelectedAnnotation(std::optional<std::string> id);
  void didFinishLoadingMap();

  // --- Events, on the main thread ---
  void setOnSelect(std::function<void(const std::optional<std::string>&)> f) {
    onSelect_ = std::move(f);
  }
  void setOnTouch(std::function<void()> f) { onTouch_ = std::move(f); }
  void setOnRegionDidChange(std::function<void(bool animated)> f) {
    onRegionChange_ = std::move(f);
  }
  void setOnFinishLoading(std::function<void()> f) { onFinishLoading_ = std::move(f); }

 private:
  Region region_;
  std::vector<Annotation> annotations_;
  bool showsUser_ = false;
  std::optional<Coordinate> user_;
  std::optional<std::string> selected_;
  std::string tileURL_;
  std::string tileAttribution_;
  std::function<void(const std::optional<std::string>&)> onSelect_;
  std::function<void()> onTouch_;
  std::function<void(bool)> onRegionChange_;
  std::function<void()> onFinishLoading_;
};

}  // namespace qn::ui
