// The desktop's location service through Qt Positioning, with a position source standing in
// for GeoClue: a fix, updates while followed, a refusal, and no service at all.
#include <gtest/gtest.h>

#include <QGeoPositionInfoSource>
#include <QTest>
#include <optional>
#include <vector>

#include "QtFixture.h"
#include "qt/QtLocationManager.h"

namespace qn::qt {
namespace {

// A position source driven by hand: report and refuse emit its signals directly, and running
// counts startUpdates calls minus stopUpdates calls, so 0 means the manager has let the source go.
class FakeSource : public QGeoPositionInfoSource {
 public:
  explicit FakeSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
  // A negative vertical accuracy: a fix without altitude, which does not carry one.
  void report(double lat, double lon, double accuracy, double vertical = -1) {
    // The timestamp is the current UTC time; only the coordinate and accuracies are checked.
    QGeoPositionInfo info(QGeoCoordinate(lat, lon), QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy);
    if (vertical >= 0) info.setAttribute(QGeoPositionInfo::VerticalAccuracy, vertical);
    emit positionUpdated(info);
  }
  void refuse() { emit errorOccurred(AccessError); }
  int running = 0;

  QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
  PositioningMethods supportedPositioningMethods() const override { return AllPositioningMethods; }
  int minimumUpdateInterval() const override { return 0; }
  Error error() const override { return NoError; }
  void startUpdates() override { ++running; }
  void stopUpdates() override { --running; }
  void requestUpdate(int) override {}
};

class QtLocationManagerTest : public QtFixture {
 protected:
  // The factory builds a FakeSource parented to the object the manager passes and keeps a raw
  // pointer to it, so source stays null until the factory runs.
  QtLocationManager manager{[this](QObject* parent) {
    source = new FakeSource(parent);
    return source;
  }};
  FakeSource* source = nullptr;
  std::vector<LocationFix> fixes;
  std::optional<std::string> failure;
  // Every fix is appended in order, while failure keeps only the last message given.
  LocationManager::OnFix onFix = [this](const LocationFix& f) { fixes.push_back(f); };
  LocationManager::OnFail onFail = [this](const std::string& e) { failure = e; };
  // qWaitFor spins the Qt event loop while it polls, for at most five seconds.
  bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
};

TEST_F(QtLocationManagerTest, OneFixEndsARequest) {
  manager.start(onFix, onFail);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->running, 1);
  source->report(52.37, 4.89, 35);
  ASSERT_TRUE(waitFor([&] { return fixes.size() == 1; }));
  EXPECT_DOUBLE_EQ(fixes[0].latitude, 52.37);
  EXPECT_DOUBLE_EQ(fixes[0].longitude, 4.89);
  EXPECT_DOUBLE_EQ(fixes[0].accuracyMeters, 35);
  // A single request is expected to stop the source after its first fix, bringing running back
  // from 1 to 0.
  EXPECT_EQ(source->running, 0) << "the service is let go";
  EXPECT_FALSE(failure);
}

TEST_F(QtLocationManagerTest, UpdatesAreFollowedUntilStopped) {
  manager.startUpdates(onFix, onFail);
  source->report(1, 2, 10);
  source->report(3, 4, 10, 25);
  ASSERT_TRUE(waitFor([&] { return fixes.size() == 2; }));
  // The first report passed no vertical accuracy, so its attribute was never set and the fix is
  // expected to carry 0.
  EXPECT_DOUBLE_EQ(fixes[0].verticalAccuracyMeters, 0) << "no altitude";
  EXPECT_DOUBLE_EQ(fixes[1].latitude, 3);
  EXPECT_DOUBLE_EQ(fixes[1].verticalAccuracyMeters, 25);
  EXPECT_EQ(source->running, 1);
  manager.stop();
  EXPECT_EQ(source->running, 0);
  // A report after stop must not reach onFix; processEvents flushes anything queued before the
  // count is checked again.
  source->report(5, 6, 10);
  QApplication::processEvents();
  EXPECT_EQ(fixes.size(), 2u);
}

TEST_F(QtLocationManagerTest, RefusedAccessFailsTheRequest) {
  manager.startUpdates(onFix, onFail);
  // An AccessError from the source is expected to end the updates and reach onFail with a message
  // that contains the word refused.
  source->refuse();
  ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
  EXPECT_NE(failure->find("refused"), std::string::npos) << *failure;
  EXPECT_TRUE(fixes.empty());
  EXPECT_EQ(source->running, 0);
}

TEST_F(QtLocationManagerTest, NoServiceFailsTheRequest) {
  // A factory that returns null stands for a desktop with no position source at all.
  QtLocationManager none([](QObject*) { return nullptr; });
  none.start(onFix, onFail);
  ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, "no location service");
}

}  // namespace
}  // namespace qn::qt
