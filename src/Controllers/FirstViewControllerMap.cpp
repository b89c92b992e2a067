// The map panel that flips in over the conversation list, and the pulse that marks where
// the message playing now was sent from.
#include "Classes/QNMessage.h"
#include "Controllers/ConversationMapView.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageParties.h"
#include "platform/Analytics.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {
constexpr std::chrono::milliseconds kPulseInterval{1000};
constexpr int kPulseMs = 950;
constexpr int kFlipMs = 500;
}  // namespace

bool FirstViewController::isMapVisible() const {
  return mapView_ && mapView_->superview();
}

void FirstViewController::toggleLocation() {
  QN_CHECK_MAIN_THREAD();
  flipMapView();
}

void FirstViewController::flipMapView() {
  QN_CHECK_MAIN_THREAD();
  // The first flip, which makes the map, turns from the right; every later one from the left.
  const bool fromLeft = mapView_ != nullptr;
  if (!mapView_) {
    mapView_ = std::make_shared<ConversationMapView>();
    mapView_->setIdentifier("mapView");
    mapView_->setFillsSuperview(true);
  }
  ++mapFlips_;
  if (isMapVisible()) {
    v_.tableView->setHidden(false);
    mapView_->removeFromSuperview();
    stopLocationPulse();
    v_.locationBeepImage->setAlpha(0);
    mapView_->viewDidDisappear();
  } else {
    v_.tableView->setHidden(true);
    v_.topView->addSubview(mapView_);
    mapView_->setFrame(v_.topView->bounds());
    mapView_->viewDidAppear();
    onNextTurn([this] { setCurrentMapConversation(); });
    Analytics::shared().screen("map");
  }
  ui::Animation flip;
  flip.property = ui::Animation::Property::Flip;
  flip.durationMs = kFlipMs;
  flip.fromLeft = fromLeft;
  v_.topView->animate(flip);
  ui::BarButtonItem item = toolbarItem(MainScreenViews::kLocation);
  item.tint = isMapVisible() ? std::optional(ui::Color::rgba(1, 1, 0)) : std::nullopt;
  item.accessibilityTraits = isMapVisible() ? std::uint32_t{ui::kTraitSelected} : 0u;
  setToolbarItem(MainScreenViews::kLocation, std::move(item));
}

void FirstViewController::setCurrentMapConversation() {
  if (mapView_) mapView_->setCurrentConversation(selectedConversation_);
}

ui::Point FirstViewController::locationButtonCenter() const {
  return {v_.locationBeepImage->center().x, v_.bottomView->frame().y};
}

void FirstViewController::updateMapLocationWithMessage(QNMessage* m, bool starting) {
  if (!m) return;
  if (!isMapVisible()) {
    if (starting && m->geoLat()) doLocationPulseAtCenter(locationButtonCenter());
    return;
  }
  // A message of another conversation than the one shown closes the map. Compared by
  // partner, so a group's messages (whose sender is a member) keep the group's map open.
  if (starting && partnerID(*m) != currentRecipientID()) {
    flipMapView();
    return;
  }
  const auto& placemark = mapView_->lastPlacemark();
  if (!m->geoLat() || !placemark) return;
  if (starting && speakerID(*m) == placemark->userID)
    startLocationPulse();
  else
    stopLocationPulse();
}

void FirstViewController::startLocationPulse() {
  // One timer, however often this is called: pulses never come faster than once a second.
  locationPulsing_ = true;
  doLocationPulse();
  pulseTimer_.scheduleRepeating(kPulseInterval, [this] { doLocationPulse(); });
}

void FirstViewController::stopLocationPulse() {
  locationPulsing_ = false;
  pulseTimer_.invalidate();
}

void FirstViewController::doLocationPulse() {
  if (!locationPulsing_ || !isMapVisible() || !mapView_->lastPlacemark()) {
    stopLocationPulse();
    return;
  }
  const ui::Point inMap = mapView_->pointForCoordinate(mapView_->lastPlacemark()->coordinate);
  const ui::Point inTop = {inMap.x + mapView_->frame().x, inMap.y + mapView_->frame().y};
  doLocationPulseAtCenter({inTop.x + v_.topView->frame().x, inTop.y + v_.topView->frame().y});
}

void FirstViewController::doLocationPulseAtCenter(ui::Point p) {
  ++pulsesShown_;
  auto& beep = *v_.locationBeepImage;
  beep.setCenter(p);
  beep.setScale(0.5);
  beep.setHidden(false);
  beep.setAlpha(1);
  beep.animate({ui::Animation::Property::Scale, 0.5, 4, kPulseMs});
  beep.animate({ui::Animation::Property::Alpha, 1, 0, kPulseMs});
}

}  // namespace qn
