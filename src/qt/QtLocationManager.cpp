/*
 * Creates the position source once, on the first beginUpdates, through the factory, owned by
 * owner_. It wires the source's updates and errors to the manager, and later calls only restart
 * it. Valid positions become fixes passed to deliver, and access, closed or unknown errors fail
 * the request. endUpdates stops the updates but keeps the source for the next start.
 */
#include "qt/QtLocationManager.h"

#include <QGeoPositionInfoSource>

#include "platform/Log.h"

namespace qn::qt {

QtLocationManager::QtLocationManager(SourceFactory makeSource)
    : makeSource_(std::move(makeSource)) {}

QtLocationManager::~QtLocationManager() {
  stop();
}

QGeoPositionInfoSource* QtLocationManager::desktopSource(QObject* parent) {
  return QGeoPositionInfoSource::createDefaultSource({{"desktopId", "ombrel"}}, parent);
}

void QtLocationManager::beginUpdates() {
  if (!source_) {
    // No factory, or a factory that returns nothing, fails the request and leaves source_ empty,
    // so a later beginUpdates tries again.
    source_ = makeSource_ ? makeSource_(&owner_) : nullptr;
    if (!source_) {
      fail("no location service");
      return;
    }
    log("Location: using the desktop's {} source", source_->sourceName().toStdString());
    // Connected with owner_ as context: the connections end when owner_ goes with the manager.
    QObject::connect(
        source_, &QGeoPositionInfoSource::positionUpdated, &owner_,
        [this](const QGeoPositionInfo& info) {
          // Positions without valid coordinates are dropped.
          if (!info.isValid()) return;
          LocationFix fix;
          fix.latitude = info.coordinate().latitude();
          fix.longitude = info.coordinate().longitude();
          // Accuracies the source does not give are passed on as 0.
          fix.accuracyMeters = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                   ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                   : 0;
          fix.verticalAccuracyMeters = info.hasAttribute(QGeoPositionInfo::VerticalAccuracy)
                                           ? info.attribute(QGeoPositionInfo::VerticalAccuracy)
                                           : 0;
          deliver(fix);
        });
    QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, &owner_,
                     [this](QGeoPositionInfoSource::Error error) {
                       switch (error) {
                         case QGeoPositionInfoSource::AccessError:
                           return fail("the location service refused access");
                         case QGeoPositionInfoSource::ClosedError:
                           return fail("the location service is off");
                         case QGeoPositionInfoSource::UnknownSourceError:
                           return fail("the location service failed");
                         // No position yet: the request's own time limit decides.
                         case QGeoPositionInfoSource::UpdateTimeoutError:
                         case QGeoPositionInfoSource::NoError:
                           return;
                       }
                     });
  }
  // Runs on every call, the first included, after the source exists.
  source_->startUpdates();
}

void QtLocationManager::endUpdates() {
  if (source_) source_->stopUpdates();
}

}  // namespace qn::qt
