#pragma once
// The map panel of the main screen: the located messages of one conversation as pins, the
// newest located message of someone else as the placemark a playing message pulses at, and
// the user's own position while the panel is shown. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "Classes/Location.h"
#include "platform/Location.h"
#include "platform/store/ManagedObject.h"
#include "platform/ui/MapView.h"

namespace qn {

// A pin's speaker: the pulse finds its pin by user ID, never by the display name.
struct UserPlacemark {
  std::string userID, title;
  ui::Coordinate coordinate;
};

class ConversationMapView : public ui::MapView {
 public:
  void viewDidAppear();
  void viewDidDisappear();
  // Shows the conversation's located messages; none clears the map.
  void setCurrentConversation(const std::optional<store::ObjectID>& conversation);
  const std::optional<UserPlacemark>& lastPlacemark() const { return lastPlacemark_; }
  // The user's position as last reported while the panel was shown.
  std::optional<Location> myLastLocation() const { return myLastLocation_; }
  // Where a coordinate of the shown region lies, in this view's coordinates.
  ui::Point pointForCoordinate(const ui::Coordinate& c) const;

 private:
  std::optional<UserPlacemark> lastPlacemark_;
  std::optional<Location> myLastLocation_;
  std::unique_ptr<LocationManager> locationManager_;
};

}  // namespace qn
