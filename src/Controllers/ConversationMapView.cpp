#include "Controllers/ConversationMapView.h"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessageXML.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageParties.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

constexpr std::chrono::milliseconds kFirstFramingDelay{1000};
constexpr double kMinSpan = 0.01;  // degrees: about a kilometre
constexpr double kMinFramePoints = 50;

// The failure alert is shown once per process, however often the map is flipped in.
bool failureAlertShown = false;

std::string shortDate(Date when) {
  const std::time_t t = static_cast<std::time_t>(when.secondsSince1970);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, "%x", &tm));
}

}  // namespace

ConversationMapView::ConversationMapView() {
  setShowsUserLocation(true);
  setTileURLTemplate(Config::shared().get("map_tile_url"));
  setTileAttribution(Config::shared().get("map_tile_attribution"));
  setOnTouch([this] { hasDragged_ = true; });
  setOnRegionDidChange([this](bool) { regionDidChange(); });
  setOnFinishLoading([this] { finishedLoading(); });
}

ConversationMapView::~ConversationMapView() {
  *alive_ = false;
  observers_.clear();
  if (locationManager_) locationManager_->stop();
}

void ConversationMapView::viewDidAppear() {
  autoRegionDisabled_ = false;
  if (!UserDefaults::standard().boolForKey(kNoticeLocationKey)) {
    // Told before the first position is taken, not after: the desktop asks nobody else.
    NetworkClient::showHintWithMsg(localized(
        "alert-map-notice",
        "Whenever the map is displayed, the person you're talking to can see your position "
        "whenever you send a message.\n\nIf you do not want to disclose your position, avoid "
        "sending messages when the map is displayed."));
    UserDefaults::standard().setBool(kNoticeLocationKey, true);
  }
  if (!locationManager_) {
    locationManager_ = LocationManager::make();
    locationManager_->setDesiredAccuracy(0);  // the best there is
  }
  locationManager_->startUpdates([this](const LocationFix& fix) { didUpdateToLocation(fix); },
                                 [this](const std::string& error) { didFailWithError(error); });
  detachCoreData();
  setupCoreData();
  observers_.clear();
  observers_.add(std::string(kQuarnelConversationChanged),
                 [this](const Notification& n) { conversationChanged(n); });
  loadMap();
  std::weak_ptr<bool> alive = alive_;
  RunLoop::main().postAfter(kFirstFramingDelay, [this, alive] {
    if (auto a = alive.lock(); a && *a) zoomToFitLocations();
  });
}

void ConversationMapView::viewDidDisappear() {
  observers_.clear();
  detachCoreData();
  mapLoadCount_ = 0;
  if (locationManager_) locationManager_->stop();
}

void ConversationMapView::setCurrentConversation(
    const std::optional<store::ObjectID>& conversation) {
  QN_CHECK_MAIN_THREAD();
  if (conversation == conversation_) return;
  if (!isVisible()) {
    conversation_ = conversation;
    return;
  }
  detachCoreData();
  conversation_ = conversation;
  setupCoreData();
}

void ConversationMapView::conversationChanged(const Notification& n) {
  QN_CHECK_MAIN_THREAD();
  auto* id = n.objectAs<store::ObjectID>();
  setCurrentConversation(id ? std::optional(*id) : std::nullopt);
}

void ConversationMapView::setupCoreData() {
  auto* context = MainAppDelegate::shared().managedObjectContext();
  if (!context) return;
  using store::Predicate;
  Predicate predicate = Predicate::eq("originated", Value(false)) && Predicate::notNil("geoLat");
  // With no conversation selected the map shows every conversation's speakers; a selected one
  // that is gone shows nothing.
  if (conversation_) {
    auto* c = dynamic_cast<Conversation*>(context->objectWithID(*conversation_));
    if (!c) return;
    predicate = Predicate::eq("conversation", c) && predicate;
  }
  store::FetchRequest<QNMessage> request(predicate, {{"timestamp", false}}, kMaxMessages);
  results_ = std::make_unique<Results>(*context, std::move(request));
  store::StoreError error;
  if (!results_->performFetch(&error)) {
    reportNonFatal(fmt::format("Could not fetch messages for map: {}", error.text()));
    results_.reset();
    return;
  }
  results_->setDelegate(this);
  rebuildPins();
}

void ConversationMapView::detachCoreData() {
  results_.reset();
  lastPlacemark_.reset();
  removeAllAnnotations();
  placemarks_.clear();
}

void ConversationMapView::rebuildPins() {
  lastPlacemark_.reset();
  removeAllAnnotations();
  placemarks_.clear();
  if (!results_) return;
  // Newest first: each speaker's pin stands at their newest located message.
  for (QNMessage* m : results_->fetchedObjects())
    if (auto id = speakerID(*m); id && !placemarks_.count(*id))
      updateMapLocationWithMessage(m, false);
}

void ConversationMapView::didChangeObject(Results&, QNMessage* m, std::optional<store::IndexPath>,
                                          store::ChangeType type,
                                          std::optional<store::IndexPath> to) {
  if (type == store::ChangeType::Insert && to && to->row == 0) {
    updateMapLocationWithMessage(m, true);
    return;
  }
  // A deletion, a change or an older message: the pins are drawn again from what is left, so
  // none stays where no message is any more.
  needsRebuild_ = true;
}

void ConversationMapView::controllerDidChangeContent(Results&) {
  if (needsRebuild_) rebuildPins();
  needsRebuild_ = false;
}

std::optional<UserPlacemark> ConversationMapView::updateMapLocationWithMessage(QNMessage* m,
                                                                               bool force) {
  QN_CHECK_MAIN_THREAD();
  if (!m || !m->geoLat()) return std::nullopt;
  // Keyed by speaker: in a group each member who spoke has a pin of their own.
  const auto key = speakerID(*m);
  if (!key) return std::nullopt;
  std::optional<UserPlacemark> removed;
  if (auto it = placemarks_.find(*key); it != placemarks_.end()) {
    removed = it->second;
    placemarks_.erase(it);
    removeAnnotation(*key);
    if (lastPlacemark_ && lastPlacemark_->userID == *key) lastPlacemark_.reset();
  }
  if (!m->geoLon()) return removed;
  UserPlacemark pin{*key,
                    {*m->geoLat(), *m->geoLon()},
                    speakerName(*m).value_or(*key),
                    printableTimestampAgo(QNMessageXML::whenCreated(*m), kRecentSecs)};
  addAnnotation({*key, pin.title, pin.subtitle.value_or(""), pin.coordinate});
  placemarks_[*key] = pin;
  // The recipient's conversation (a person's, or a group's whose member spoke) selects it.
  if (partnerID(*m) == UserDefaults::standard().stringForKey(kRecipientUserIDKey) &&
      (force || !lastPlacemark_)) {
    lastPlacemark_ = pin;
    selectAnnotation(*key, true);
  }
  return removed;
}

void ConversationMapView::zoomToFitLocations() {
  if (autoRegionDisabled_) return;
  std::vector<ui::Coordinate> pins;
  for (const auto& a : annotations()) pins.push_back(a.coordinate);
  std::optional<ui::Coordinate> me;
  if (myLastLocation_) me = ui::Coordinate{myLastLocation_->latitude, myLastLocation_->longitude};
  const auto region = framingRegion(me, pins);
  if (!region) return;
  const ui::Rect r = rectForRegion(*region);
  const bool contained = r.x >= -0.5 && r.y >= -0.5 && r.maxX() <= frame().width + 0.5 &&
                         r.maxY() <= frame().height + 0.5;
  if (std::min(r.width, r.height) < kMinFramePoints || !contained)
    setRegion(regionThatFits(*region), true);
}

std::optional<ui::Region> ConversationMapView::framingRegion(
    const std::optional<ui::Coordinate>& me, const std::vector<ui::Coordinate>& pins) {
  // Without a position the pins alone are framed: a desktop seldom knows where it is.
  std::vector<ui::Coordinate> all = pins;
  if (me) all.push_back(*me);
  const auto b = ui::boundsOf(all);
  if (!b) return std::nullopt;
  const double dLat = b->north - b->south, dLon = b->east - b->west;
  ui::Region r;
  // A quarter of the way down from the northernmost: room for the pins' callouts above.
  r.center = {b->north - 0.25 * dLat, ui::normalizedLongitude((b->west + b->east) / 2)};
  // The southernmost lies 0.75 x the spread below that centre, so the span is twice that,
  // 1.5 x: 1.25 x would leave it outside the region once pins are more than about 4 km
  // (0.04 degrees) apart.
  r.latitudeDelta = 1.5 * dLat + kMinSpan;
  r.longitudeDelta = 1.5 * dLon + kMinSpan;
  return ui::validRegion(r);
}

std::optional<std::string> ConversationMapView::printableTimestampAgo(Date when, double recentSecs,
                                                                      Date now) {
  const double age = now.secondsSince1970 - when.secondsSince1970;
  if (age < recentSecs) return std::nullopt;
  if (age < 5400) return localized("1 hour ago", "1 hour ago");
  if (age < 86400)
    return fillNumber(localized("%d hours ago", "%d hours ago"),
                      std::lround(age / 3600));  // halves away from zero
  return shortDate(when);
}

void ConversationMapView::didUpdateToLocation(const LocationFix& fix) {
  QN_CHECK_MAIN_THREAD();
  Location l;
  l.latitude = fix.latitude;
  l.longitude = fix.longitude;
  l.horizontalAccuracy = fix.accuracyMeters;
  l.timestamp = Date::now();
  myLastLocation_ = l;
  setUserLocation(ui::Coordinate{fix.latitude, fix.longitude});
  UserDefaults::standard().update([&](Dictionary& d) {
    d[std::string(kLastLatitudeKey)] = Value(fix.latitude);
    d[std::string(kLastLongitudeKey)] = Value(fix.longitude);
    d[std::string(kLastAccuracyKey)] = Value(fix.accuracyMeters + fix.verticalAccuracyMeters);
  });
  zoomToFitLocations();
}

void ConversationMapView::didFailWithError(const std::string& error) {
  QN_CHECK_MAIN_THREAD();
  log("Map: no position: {}", error);
  // No position goes with a message now; the ads' last known place stays theirs.
  myLastLocation_.reset();
  setUserLocation(std::nullopt);
  if (failureAlertShown) return;
  failureAlertShown = true;
  NetworkClient::showAlertWithMsg(
      localized("alert-map-failed", "Other users will not be able to see your location."));
  Analytics::shared().event("map", "alert", "noloc");
}

void ConversationMapView::resetSessionState() {
  failureAlertShown = false;
}

void ConversationMapView::regionDidChange() {
  if (hasDragged_) autoRegionDisabled_ = true;
}

void ConversationMapView::finishedLoading() {
  if (++mapLoadCount_ == 1) autoRegionDisabled_ = false;
}

}  // namespace qn
