// The conversation map: which pins it shows for which conversation, how it frames them (also
// across the 180th meridian), the pins' age texts, and the user's position while it is shown.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "../support/TestEnvironment.h"
#include "Classes/Conversation.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Controllers/ConversationMapView.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using std::chrono::milliseconds;

// ---- Framing -------------------------------------------------------------------------------

struct FramingCase {
  // Case name, used as the test's suffix.
  const char* name;
  // The user's own position, framed together with the pins when present.
  std::optional<ui::Coordinate> me;
  std::vector<ui::Coordinate> pins;
  // No region is expected when there is neither a position nor a pin.
  std::optional<ui::Region> expected;
};

class FramingTest : public ::testing::TestWithParam<FramingCase> {};

// Compares the region's four numbers within 1e-9. It then checks that every framed point lies
// within half the latitude span of the centre.
TEST_P(FramingTest, RegionHoldsPositionAndPins) {
  const auto& c = GetParam();
  const auto r = ConversationMapView::framingRegion(c.me, c.pins);
  ASSERT_EQ(r.has_value(), c.expected.has_value());
  if (!r) return;
  EXPECT_NEAR(r->center.latitude, c.expected->center.latitude, 1e-9);
  EXPECT_NEAR(r->center.longitude, c.expected->center.longitude, 1e-9);
  EXPECT_NEAR(r->latitudeDelta, c.expected->latitudeDelta, 1e-9);
  EXPECT_NEAR(r->longitudeDelta, c.expected->longitudeDelta, 1e-9);
  // Everything framed lies within the region's latitudes, unless clamped to the whole map.
  if (r->latitudeDelta >= 180) return;
  // The position is checked like any pin.
  std::vector<ui::Coordinate> all = c.pins;
  if (c.me) all.push_back(*c.me);
  for (const auto& p : all)
    EXPECT_LE(std::abs(p.latitude - r->center.latitude), r->latitudeDelta / 2 + 1e-9) << p.latitude;
}

// A single point gets a 0.01 degree span on each axis. Wider spans come out slightly larger than
// the points' spread: 2 degrees across the date line gives 3.01. Spans are capped at 180 by 360.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramingTest,
    ::testing::Values(
        FramingCase{"Nothing", std::nullopt, {}, std::nullopt},
        FramingCase{"OwnPositionOnly",
                    ui::Coordinate{52.37, 4.89},
                    {},
                    ui::Region{{52.37, 4.89}, 0.01, 0.01}},
        FramingCase{"SinglePinWithoutPosition",
                    std::nullopt,
                    {{48.85, 2.35}},
                    ui::Region{{48.85, 2.35}, 0.01, 0.01}},
        // 0.1 apart: the centre 0.025 below the northernmost, the southernmost still inside.
        FramingCase{"PinsATenthApart",
                    ui::Coordinate{52.0, 5.0},
                    {{52.1, 5.0}},
                    ui::Region{{52.075, 5.0}, 0.16, 0.01}},
        // 179 and -179 are 2 degrees apart across the line, not 358 the long way round.
        FramingCase{"AcrossTheDateLine",
                    std::nullopt,
                    {{-17.0, 179.0}, {-18.0, -179.0}},
                    ui::Region{{-17.25, -180.0}, 1.51, 3.01}},
        FramingCase{"AcrossTheDateLineWithPosition",
                    ui::Coordinate{-17.5, 178.0},
                    {{-17.0, -179.0}},
                    ui::Region{{-17.125, 179.5}, 0.76, 4.51}},
        // Pole to pole and all round: spans clamped to what a map can show.
        FramingCase{"FarApartIsClamped",
                    ui::Coordinate{80.0, 0.0},
                    {{-80.0, 100.0}, {0.0, -90.0}, {10, 179}},
                    ui::Region{{40.0, -130.0}, 180.0, 360.0}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Age texts -----------------------------------------------------------------------------

struct AgeCase {
  const char* name;
  // Seconds before the fixed now; a negative value puts the message in the future.
  double ageSecs;
  std::optional<std::string> expected;  // "<date>": a short date
};

class AgeTextTest : public ::testing::TestWithParam<AgeCase> {};

// Fixed now at 1.8e9 seconds, with kRecentSecs as the limit. The cases show no text below 2700 s
// (45 minutes). Above that, the age is rounded to the nearest hour, with halves rounded up: 5400 s
// is 1.5 h and gives "2 hours ago", and 9000 s gives "3". Up to 86399 s the text is in hours. Two
// days gives a short date, and a future time gives no text.
TEST_P(AgeTextTest, TextForAge) {
  const auto& c = GetParam();
  const Date now{1.8e9};
  const auto text = ConversationMapView::printableTimestampAgo(
      Date{now.secondsSince1970 - c.ageSecs}, ConversationMapView::kRecentSecs, now);
  // For "<date>" only the shape d/d/d is checked, not the exact date.
  if (c.expected && *c.expected == "<date>") {
    ASSERT_TRUE(text);
    EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\d+/\d+/\d+)"))) << *text;
    return;
  }
  EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AgeTextTest,
                         ::testing::Values(AgeCase{"FortyMinutes", 40 * 60, std::nullopt},
                                           AgeCase{"JustBelowTheRecentLimit", 2699, std::nullopt},
                                           AgeCase{"AtTheRecentLimit", 2700, "1 hour ago"},
                                           AgeCase{"EightyMinutes", 80 * 60, "1 hour ago"},
                                           AgeCase{"NinetyMinutesRoundsUp", 5400, "2 hours ago"},
                                           AgeCase{"HundredMinutes", 6000, "2 hours ago"},
                                           AgeCase{"TwoAndAHalfHoursRoundsAway", 9000,
                                                   "3 hours ago"},
                                           AgeCase{"JustBelowADay", 86399, "24 hours ago"},
                                           AgeCase{"TwoDays", 2 * 86400, "<date>"},
                                           AgeCase{"FromTheFuture", -60, std::nullopt}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The map on the store ------------------------------------------------------------------

class ConversationMapTest : public ::testing::Test {
 protected:
  // Releasing the store first gives each test an empty store. Bob is made the recipient, and the
  // notice is marked as seen so viewDidAppear raises no notice alert. Recent analytics are cleared
  // so the "noloc" search sees only this test's events.
  ConversationMapTest() {
    MainAppDelegate::shared().releaseStore();
    UserDefaults::standard().setString("quarnel_recipient_userid", "bob");
    UserDefaults::standard().setBool("quarnel_notice_location", true);
    // A position, so only the test about its absence sees the once-per-process alert.
    Config::shared().set("location_fix", "0,0");
    Analytics::shared().clearRecent();
    host_->setFrame({0, 0, 320, 300});
    map_->setFrame(host_->bounds());
  }
  // Members are destroyed in reverse order after this body, so env is torn down last, after host_
  // and map_.
  ~ConversationMapTest() override {
    map_->removeFromSuperview();  // its results go before the context they watch
    map_.reset();
    LocationManager::setService(nullptr);  // a test's service double goes with the test
    MainAppDelegate::shared().releaseStore();
  }

  store::ObjectContext& context() { return *MainAppDelegate::shared().managedObjectContext(); }

  // Fetches or creates the conversation for a partner contact, dated at the fixture's construction
  // time.
  Conversation* conversationWith(const std::string& userID, const std::string& name,
                                 bool group = false) {
    Contact partner;
    partner.userID = userID;
    partner.name = name;
    partner.isGroup = group;
    return MainAppDelegate::fetchConversationForContact(partner, Date{now_}, context(), true, true);
  }

  // A message in `c` from `from`, `agoSecs` old, at (lat, lon) when given; saved.
  QNMessage* message(Conversation* c, const std::string& from, std::optional<double> lat,
                     double lon = 4.9, double agoSecs = 60, bool originated = false) {
    // Ids "m1", "m2" and so on stay unique through count_.
    auto* m = context().insert<QNMessage>();
    m->setMessageID("m" + std::to_string(++count_));
    Contact sender;
    sender.userID = from;
    sender.name = "Name of " + from;
    m->setSender(sender);
    Contact me;
    me.userID = "alice";
    m->setRecipient(me);
    m->setOriginated(originated);
    // Milliseconds since 1970, plus count_, so two messages of equal age still differ and the
    // later insert is newer.
    m->setTimestamp(static_cast<std::int64_t>((Date::now().secondsSince1970 - agoSecs) * 1000) +
                    count_);
    if (lat) {
      m->setGeoLat(*lat);
      m->setGeoLon(lon);
    }
    m->setConversation(c);
    // Saving inside EXPECT_TRUE reports a failed save but still returns the message; the shown map
    // reacts to the save without another flip.
    EXPECT_TRUE(MainAppDelegate::saveContext(&context()));
    return m;
  }

  // The main screen's flip: in, then the conversation on the next turn.
  void flipIn(Conversation* c) {
    host_->addSubview(map_);
    map_->viewDidAppear();
    map_->setCurrentConversation(c ? std::optional(c->objectID()) : std::nullopt);
    env.loop().runPending();
  }
  void flipOut() {
    map_->removeFromSuperview();
    map_->viewDidDisappear();
  }
  // Linear search of the current annotations; a pin's id is its sender's userID.
  const ui::Annotation* pin(const std::string& userID) const {
    for (const auto& a : map_->annotations())
      if (a.id == userID) return &a;
    return nullptr;
  }

  test::TestEnvironment env{true};
  std::shared_ptr<ui::View> host_ = std::make_shared<ui::View>();
  std::shared_ptr<ConversationMapView> map_ = std::make_shared<ConversationMapView>();
  // Captured once per test, so every conversation gets the same date.
  double now_ = Date::now().secondsSince1970;
  int count_ = 0;
};

// Only bob's newest located message makes a pin. The 80-minute-old message shows "1 hour ago". The
// unlocated message and the user's own message add nothing. A later save moves the same pin and
// the last placemark.
TEST_F(ConversationMapTest, OnePinPerSpeakerAtTheNewestAndANewerOneMovesAndSelectsIt) {
  auto* bob = conversationWith("bob", "Bob");
  message(bob, "bob", 52.1, 4.9, 3 * 3600);
  message(bob, "bob", 52.2, 4.9, 2 * 3600);
  message(bob, "bob", 52.3, 4.9, 80 * 60);
  message(bob, "bob", std::nullopt);           // unlocated: no pin
  message(bob, "alice", 40.0, 3.0, 10, true);  // sent by the user: never a pin
  flipIn(bob);
  ASSERT_EQ(map_->annotations().size(), 1u);
  const auto* p = pin("bob");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->coordinate, (ui::Coordinate{52.3, 4.9}));
  EXPECT_EQ(p->title, "Name of bob");
  EXPECT_EQ(p->subtitle, "1 hour ago");
  EXPECT_EQ(map_->selectedAnnotation(), "bob") << "the current recipient's pin";
  ASSERT_TRUE(map_->lastPlacemark());

  message(bob, "bob", 52.4, 5.0, 5);
  ASSERT_EQ(map_->annotations().size(), 1u);
  EXPECT_EQ(pin("bob")->coordinate, (ui::Coordinate{52.4, 5.0}));
  EXPECT_EQ(pin("bob")->subtitle, "") << "younger than 45 minutes: no age";
  EXPECT_EQ(map_->selectedAnnotation(), "bob");
  EXPECT_EQ(map_->lastPlacemark()->coordinate, (ui::Coordinate{52.4, 5.0}));
}

// Deleting the newest message and saving moves the pin back to the next newest located message.
TEST_F(ConversationMapTest, DeletedMessageTakesItsPinBackToTheOneBefore) {
  auto* bob = conversationWith("bob", "Bob");
  message(bob, "bob", 52.1, 4.9, 600);
  auto* newest = message(bob, "bob", 52.2, 4.9, 60);
  flipIn(bob);
  ASSERT_EQ(pin("bob")->coordinate.latitude, 52.2);
  context().deleteObject(newest);
  ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
  ASSERT_TRUE(pin("bob"));
  EXPECT_EQ(pin("bob")->coordinate.latitude, 52.1);
  EXPECT_EQ(map_->lastPlacemark()->coordinate.latitude, 52.1);
}

// The recipient is the group itself, so each member gets a pin. Dave's 60-second-old message is
// newest, so his pin is selected and placed last.
TEST_F(ConversationMapTest, GroupHasAPinPerMemberAndSelectsTheNewest) {
  UserDefaults::standard().setString("quarnel_recipient_userid", "*team");
  auto* team = conversationWith("*team", "Team", true);
  message(team, "carol", 40.0, 3.0, 600);
  message(team, "dave", 41.0, 2.0, 60);
  flipIn(team);
  ASSERT_EQ(map_->annotations().size(), 2u);
  EXPECT_EQ(pin("carol")->title, "Name of carol");
  EXPECT_EQ(pin("dave")->coordinate, (ui::Coordinate{41.0, 2.0}));
  ASSERT_TRUE(map_->lastPlacemark());
  EXPECT_EQ(map_->lastPlacemark()->userID, "dave");
  EXPECT_EQ(map_->selectedAnnotation(), "dave");
}

// While shown, the map follows the conversation-changed notice. Without a payload it shows every
// conversation's pins except the user's own. While hidden it ignores the notice, and a direct set
// is only stored until the next flip in.
TEST_F(ConversationMapTest, FollowsTheMainScreensSelectionWhileShown) {
  auto* bob = conversationWith("bob", "Bob");
  auto* carol = conversationWith("carol", "Carol");
  message(bob, "bob", 52.0);
  message(carol, "carol", 48.0, 2.0);
  message(carol, "alice", 47.0, 1.0, 5, true);
  flipIn(bob);
  ASSERT_TRUE(pin("bob"));

  auto& center = NotificationCenter::defaultCenter();
  center.post(std::string(kQuarnelConversationChanged), std::any(carol->objectID()));
  EXPECT_EQ(map_->currentConversation(), carol->objectID());
  ASSERT_EQ(map_->annotations().size(), 1u);
  EXPECT_TRUE(pin("carol"));
  EXPECT_FALSE(map_->lastPlacemark()) << "carol is not the recipient";

  center.post(std::string(kQuarnelConversationChanged));  // nothing selected: everyone's pins
  EXPECT_EQ(map_->currentConversation(), std::nullopt);
  EXPECT_TRUE(pin("bob"));
  EXPECT_TRUE(pin("carol"));
  EXPECT_FALSE(pin("alice")) << "the user's own messages never";

  flipOut();
  center.post(std::string(kQuarnelConversationChanged), std::any(bob->objectID()));
  EXPECT_EQ(map_->currentConversation(), std::nullopt) << "not listening while hidden";
  map_->setCurrentConversation(bob->objectID());
  EXPECT_TRUE(map_->annotations().empty()) << "hidden: only remembered";
  flipIn(bob);
  EXPECT_TRUE(pin("bob"));
}

// The fix string reads as latitude, longitude and accuracy. An update's stored accuracy is its
// horizontal plus vertical value: 10 + 15 = 25. A pan stops auto framing until the map flips out
// and in again.
TEST_F(ConversationMapTest, PositionIsKeptAsGivenAndFramesUntilTheUserMovesTheMap) {
  Config::shared().set("location_fix", "52.371234,4.894321,65");
  auto* bob = conversationWith("bob", "Bob");
  message(bob, "bob", 52.3, 4.8);
  flipIn(bob);
  ASSERT_TRUE(map_->myLastLocation());
  EXPECT_EQ(map_->myLastLocation()->latitude, 52.371234) << "sent with messages as it is";
  auto& d = UserDefaults::standard();
  EXPECT_EQ(d.doubleForKey("zqllat"), 52.371234);
  EXPECT_EQ(d.doubleForKey("zqllon"), 4.894321);
  EXPECT_EQ(d.doubleForKey("zqlacc"), 65) << "no altitude: the horizontal accuracy alone";
  const auto framed = map_->region();
  EXPECT_LT(framed.latitudeDelta, 1) << "framed on the position and the pin";
  const ui::Point me = map_->pointForCoordinate({52.371234, 4.894321});
  EXPECT_TRUE(map_->bounds().contains(me));
  EXPECT_TRUE(map_->bounds().contains(map_->pointForCoordinate({52.3, 4.8})));

  map_->userTouched();
  map_->userPanned(100, 0);
  EXPECT_TRUE(map_->autoRegionDisabled());
  const auto panned = map_->region();
  map_->didUpdateToLocation({52.0, 4.0, 10, 15});
  EXPECT_EQ(map_->region(), panned) << "no reframing after a pan";
  EXPECT_EQ(d.doubleForKey("zqllat"), 52.0) << "each update is kept";
  EXPECT_EQ(d.doubleForKey("zqlacc"), 25) << "horizontal and vertical accuracy";

  flipOut();
  flipIn(bob);
  EXPECT_NE(map_->region(), panned) << "framed again after flipping out and in";
}

// With no fix and no service, no position is set. The stored zqll values stay as they were. One
// alert and a "map"/"noloc" event follow.
TEST_F(ConversationMapTest, WithoutAPositionSourceTheUserIsToldOnceAndTheLastPlaceStays) {
  Config::shared().set("location_fix", "");
  UserDefaults::standard().setDouble("zqllat", 10);
  UserDefaults::standard().setDouble("zqllon", 20);
  UserDefaults::standard().setDouble("zqlacc", 30);
  auto* bob = conversationWith("bob", "Bob");
  message(bob, "bob", 52.3, 4.8);
  flipIn(bob);
  EXPECT_FALSE(map_->myLastLocation());
  EXPECT_FALSE(map_->userLocation());
  // Nothing goes with a message; the ads keep the last place known.
  EXPECT_EQ(UserDefaults::standard().doubleForKey("zqllat"), 10);
  EXPECT_EQ(UserDefaults::standard().doubleForKey("zqllon"), 20);
  EXPECT_EQ(UserDefaults::standard().doubleForKey("zqlacc"), 30);
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_EQ(env.alerts().history()[0].message,
            "Other users will not be able to see your location.");
  bool event = false;
  for (const auto& e : Analytics::shared().recent())
    event = event || (e.value("category", "") == "map" && e.value("label", "") == "noloc");
  EXPECT_TRUE(event);
  // The pins are framed all the same.
  env.loop().advance(milliseconds(1000));
  EXPECT_TRUE(map_->bounds().contains(map_->pointForCoordinate({52.3, 4.8})));

  flipOut();
  flipIn(bob);
  EXPECT_EQ(env.alerts().history().size(), 1u) << "once per process";
}

// The desktop's location service as the map sees it: each position it reports, then a refusal.
class ServiceDouble : public LocationManager {
 public:
  // The live double, set by its constructor and cleared by its destructor, so a test can report
  // through it.
  static inline ServiceDouble* current = nullptr;
  // Begin calls minus end calls; 1 while updates run.
  static inline int running = 0;
  ServiceDouble() { current = this; }
  ~ServiceDouble() override {
    stop();
    current = nullptr;
  }
  // Each report has a horizontal accuracy of 20.
  void report(double lat, double lon) { deliver({lat, lon, 20}); }
  void refuse() { fail("the location service refused access"); }

 protected:
  void beginUpdates() override { ++running; }
  void endUpdates() override { --running; }
};

// While the map is shown, the service started by flipIn delivers positions through the loop. It
// stops on flipOut, after which reports change nothing. A refusal clears the position and raises
// the alert.
TEST_F(ConversationMapTest, WithoutAFixTheMapFollowsTheDesktopsServiceWhileShown) {
  Config::shared().set("location_fix", "");
  LocationManager::setService([] { return std::make_unique<ServiceDouble>(); });
  auto* bob = conversationWith("bob", "Bob");
  flipIn(bob);
  ASSERT_TRUE(ServiceDouble::current);
  EXPECT_EQ(ServiceDouble::running, 1);
  EXPECT_FALSE(map_->myLastLocation()) << "nothing until the service reports";
  ServiceDouble::current->report(52.1, 4.1);
  env.loop().runPending();
  ASSERT_TRUE(map_->myLastLocation());
  EXPECT_EQ(map_->myLastLocation()->latitude, 52.1);
  ServiceDouble::current->report(52.2, 4.2);
  env.loop().runPending();
  EXPECT_EQ(map_->myLastLocation()->latitude, 52.2) << "each update is followed";
  EXPECT_EQ(map_->userLocation()->longitude, 4.2);
  EXPECT_EQ(UserDefaults::standard().doubleForKey("zqllat"), 52.2);
  // Past the time limit with updates flowing: no failure.
  env.loop().advance(LocationManager::kTimeLimit + milliseconds(1));
  EXPECT_TRUE(env.alerts().history().empty());
  flipOut();
  EXPECT_EQ(ServiceDouble::running, 0) << "stopped with the map";
  ServiceDouble::current->report(10, 10);
  env.loop().runPending();
  EXPECT_EQ(map_->myLastLocation()->latitude, 52.2) << "nothing comes after the flip out";

  // A refusal is the service being unavailable: no position, the alert.
  flipIn(bob);
  ServiceDouble::current->refuse();
  env.loop().runPending();
  EXPECT_FALSE(map_->myLastLocation());
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_EQ(env.alerts().history()[0].message,
            "Other users will not be able to see your location.");
}

// A configured fix means the service factory is never called.
TEST_F(ConversationMapTest, ConfiguredFixStandsInForTheService) {
  bool asked = false;
  LocationManager::setService([&asked] {
    asked = true;
    return std::make_unique<ServiceDouble>();
  });
  Config::shared().set("location_fix", "1,2");
  flipIn(nullptr);
  EXPECT_FALSE(asked);
  ASSERT_TRUE(map_->myLastLocation());
  EXPECT_EQ(map_->myLastLocation()->longitude, 2);
}

// Without the seen flag, viewDidAppear raises the notice first. The position arrives only when the
// pending loop work runs, and the notice does not come again after a later flip.
TEST_F(ConversationMapTest, NoticeComesOnceBeforeThePositionIsTaken) {
  UserDefaults::standard().removeObjectForKey("quarnel_notice_location");
  Config::shared().set("location_fix", "1,2");
  host_->addSubview(map_);
  map_->viewDidAppear();
  ASSERT_EQ(env.alerts().history().size(), 1u);
  EXPECT_NE(env.alerts().history()[0].message.find("can see your position"), std::string::npos);
  EXPECT_FALSE(map_->myLastLocation()) << "the position comes after the notice";
  env.loop().runPending();
  EXPECT_TRUE(map_->myLastLocation());
  flipOut();
  flipIn(nullptr);
  EXPECT_EQ(env.alerts().history().size(), 1u);
}

}  // namespace
}  // namespace qn
