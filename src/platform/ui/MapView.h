#pragma once
// A map: a visible region, pins with titles, and the person's own position.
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

struct Annotation {
  std::string id, title, subtitle;
  Coordinate coordinate;
  Color pinColor = Color::rgba(0.85, 0.1, 0.1);
};

class MapView : public View {
 public:
  Kind kind() const override { return Kind::MapView; }

  const Region& region() const { return region_; }
  void setRegion(const Region& r, bool animated = false);
  // The smallest region holding every annotation, with a margin.
  void showAnnotations();

  const std::vector<Annotation>& annotations() const { return annotations_; }
  void addAnnotation(Annotation a);
  void removeAnnotation(const std::string& id);
  void removeAllAnnotations();

  bool showsUserLocation() const { return showsUser_; }
  void setShowsUserLocation(bool on);
  const std::optional<Coordinate>& userLocation() const { return user_; }
  void setUserLocation(std::optional<Coordinate> c);

  const std::optional<std::string>& selectedAnnotation() const { return selected_; }
  // Input: the person tapped a pin (or empty map: none).
  void userSelectedAnnotation(std::optional<std::string> id);
  void setOnSelect(std::function<void(const std::optional<std::string>&)> f) {
    onSelect_ = std::move(f);
  }

 private:
  Region region_;
  std::vector<Annotation> annotations_;
  bool showsUser_ = false;
  std::optional<Coordinate> user_;
  std::optional<std::string> selected_;
  std::function<void(const std::optional<std::string>&)> onSelect_;
};

}  // namespace qn::ui
