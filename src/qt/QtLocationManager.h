#pragma once
// The user's position from the desktop's location service through Qt Positioning (on Linux its
// GeoClue2 plugin asks GeoClue, which asks the user). A refused request, or no service at all,
// fails the request: the map then sends no position.
#include <QObject>
#include <QPointer>
#include <functional>

#include "platform/Location.h"

class QGeoPositionInfoSource;

namespace qn::qt {

class QtLocationManager : public LocationManager {
 public:
  // Makes the position source, owned by `parent`; none when the desktop has no service.
  using SourceFactory = std::function<QGeoPositionInfoSource*(QObject* parent)>;
  explicit QtLocationManager(SourceFactory makeSource = desktopSource);
  ~QtLocationManager() override;

  // The desktop's default source, introduced to GeoClue as the app's desktop entry.
  static QGeoPositionInfoSource* desktopSource(QObject* parent);

 protected:
  void beginUpdates() override;
  void endUpdates() override;

 private:
  SourceFactory makeSource_;
  QObject owner_;  // holds the source and the connections to it
  QPointer<QGeoPositionInfoSource> source_;
};

}  // namespace qn::qt
