#pragma once
// The map the main screen flips its conversation list over to: for the selected conversation
// (or all, when none is selected), one pin per speaker at that speaker's newest received, located
// message, titled with the name and the message's age, plus the user's own position. While shown it
// runs the location service (the main screen sends the latest position with a message recorded
// meanwhile) and frames pins and position until the user touches the map. Main thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Location.h"
#include "Classes/QNMessage.h"
#include "platform/Location.h"
#include "platform/NotificationCenter.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/MapView.h"

namespace qn {

// A speaker's pin. The pulse finds its pin by user ID, never by the display name.
struct UserPlacemark {
  std::string userID;
  ui::Coordinate coordinate;
  std::string title;
  std::optional<std::string> subtitle;
};

class ConversationMapView : public ui::MapView,
                            public store::FetchedResultsController<QNMessage>::Delegate {
 public:
  using Results = store::FetchedResultsController<QNMessage>;
  static constexpr std::size_t kMaxMessages = 100;
  static constexpr double kRecentSecs = 2700;  // younger pins carry no age

  ConversationMapView();
  ~ConversationMapView() override;

  // Called by the main screen as it flips the map in and out.
  void viewDidAppear();
  void viewDidDisappear();
  bool isVisible() const { return superview() != nullptr; }

  // Shows the conversation's pins (while visible; else only remembers it). None: the pins of
  // every conversation.
  void setCurrentConversation(const std::optional<store::ObjectID>& conversation);
  const std::optional<store::ObjectID>& currentConversation() const { return conversation_; }
  void conversationChanged(const Notification& n);

  const std::map<std::string, UserPlacemark>& userPlacemarks() const { return placemarks_; }
  // The pin selected for the current recipient's conversation; the main screen pulses at it.
  const std::optional<UserPlacemark>& lastPlacemark() const { return lastPlacemark_; }
  // The user's latest position while the map is shown; none after a location failure.
  std::optional<Location> myLastLocation() const { return myLastLocation_; }
  bool hasDragged() const { return hasDragged_; }
  bool autoRegionDisabled() const { return autoRegionDisabled_; }
  Results* fetchedResultsController() const { return results_.get(); }

  // Places the pin of the message's speaker there; `force` selects it even when another pin
  // of the recipient's conversation is selected already. Returns the pin it removed.
  std::optional<UserPlacemark> updateMapLocationWithMessage(QNMessage* m, bool force);
  // Frames the user's position and the pins, unless the user moved the map.
  void zoomToFitLocations();

  // The region holding the user's position and the pins with a margin: the newest pins at
  // the top, clamped to a valid region, across the 180th meridian by the shorter arc. None
  // when there is nothing to frame.
  static std::optional<ui::Region> framingRegion(const std::optional<ui::Coordinate>& me,
                                                 const std::vector<ui::Coordinate>& pins);
  // "1 hour ago", "N hours ago", a short date, or none while younger than `recentSecs`.
  static std::optional<std::string> printableTimestampAgo(Date when, double recentSecs,
                                                          Date now = Date::now());

  // Location service reports.
  void didUpdateToLocation(const LocationFix& fix);
  void didFailWithError(const std::string& error);
  // Forgets that this process told the user their position cannot be shown, so that what
  // follows starts as a new process does.
  static void resetSessionState();

  // Results-controller delegate.
  void didChangeObject(Results&, QNMessage* m, std::optional<store::IndexPath> from,
                       store::ChangeType type, std::optional<store::IndexPath> to) override;
  void controllerDidChangeContent(Results&) override;

 private:
  void setupCoreData();
  void detachCoreData();
  void rebuildPins();
  void regionDidChange();
  void finishedLoading();

  std::map<std::string, UserPlacemark> placemarks_;
  std::optional<store::ObjectID> conversation_;
  std::unique_ptr<Results> results_;
  std::optional<UserPlacemark> lastPlacemark_;
  std::unique_ptr<LocationManager> locationManager_;
  std::optional<Location> myLastLocation_;
  bool hasDragged_ = false;
  bool autoRegionDisabled_ = false;
  int mapLoadCount_ = 0;
  bool needsRebuild_ = false;
  ObserverSet observers_;
  // Reset when the map goes: a framing posted for later then does nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
