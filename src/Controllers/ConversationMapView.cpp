#include "Controllers/ConversationMapView.h"

#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNMessage.h"
#include "Controllers/MessageParties.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace qn {

void ConversationMapView::viewDidAppear() {
  setShowsUserLocation(true);
  locationManager_ = LocationManager::make();
  locationManager_->start(
      [this](const LocationFix& fix) {
        Location l;
        l.latitude = fix.latitude;
        l.longitude = fix.longitude;
        l.horizontalAccuracy = fix.accuracyMeters;
        l.timestamp = Date::now();
        myLastLocation_ = l;
        // The position the person showed on the map; the banner's request may carry it.
        auto& defaults = UserDefaults::standard();
        defaults.setDouble("zqllat", fix.latitude);
        defaults.setDouble("zqllon", fix.longitude);
        defaults.setDouble("zqlacc", fix.accuracyMeters);
        setUserLocation(ui::Coordinate{fix.latitude, fix.longitude});
      },
      [](const std::string& error) { log("Map: no position: {}", error); });
}

void ConversationMapView::viewDidDisappear() {
  if (locationManager_) locationManager_->stop();
  locationManager_.reset();
}

void ConversationMapView::setCurrentConversation(
    const std::optional<store::ObjectID>& conversation) {
  removeAllAnnotations();
  lastPlacemark_.reset();
  auto* context = MainAppDelegate::shared().managedObjectContext();
  Conversation* c = nullptr;
  if (conversation && context)
    c = dynamic_cast<Conversation*>(context->objectWithID(*conversation));
  if (!c) return;
  for (QNMessage* m : c->messages()) {  // oldest first
    if (!m->geoLat() || !m->geoLon()) continue;
    ui::Annotation pin;
    pin.id = m->messageID().value_or(std::to_string(m->objectID().pk));
    pin.title = speakerName(*m).value_or("?");
    pin.coordinate = {*m->geoLat(), *m->geoLon()};
    if (m->originated()) pin.pinColor = ui::Color::rgba(0.2, 0.4, 0.9);
    addAnnotation(pin);
    if (!m->originated())
      lastPlacemark_ = UserPlacemark{speakerID(*m).value_or(""), pin.title, pin.coordinate};
  }
  if (!annotations().empty()) showAnnotations();
}

ui::Point ConversationMapView::pointForCoordinate(const ui::Coordinate& c) const {
  const ui::Region& r = region();
  const double w = frame().width, h = frame().height;
  const double x = (c.longitude - (r.center.longitude - r.longitudeDelta / 2)) / r.longitudeDelta;
  const double y = ((r.center.latitude + r.latitudeDelta / 2) - c.latitude) / r.latitudeDelta;
  return {x * w, y * h};
}

}  // namespace qn
