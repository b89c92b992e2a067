// The map view's plane: regions made valid, fitted to the view, placed across the 180th
// meridian, moved by the user; and the tile loader's addresses.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/MapTiles.h"
#include "platform/ui/MapView.h"

namespace qn::ui {
namespace {

// One row of the table below: the region handed to validRegion, the region it must come back as,
// and the row's name, which becomes the test's name.
struct ValidCase {
  const char* name;
  Region in, out;
};

class ValidRegionTest : public ::testing::TestWithParam<ValidCase> {};

// Each of the four numbers is compared on its own within 1e-9, so a NaN left anywhere in the
// result fails that line.
TEST_P(ValidRegionTest, Clamps) {
  const auto& c = GetParam();
  const Region r = validRegion(c.in);
  EXPECT_NEAR(r.center.latitude, c.out.center.latitude, 1e-9);
  EXPECT_NEAR(r.center.longitude, c.out.center.longitude, 1e-9);
  EXPECT_NEAR(r.latitudeDelta, c.out.latitudeDelta, 1e-9);
  EXPECT_NEAR(r.longitudeDelta, c.out.longitudeDelta, 1e-9);
}

// The rows expect spans capped at 180 by 360, a latitude of 95 held at 90 and a longitude of 540
// brought to -180 (540 - 720), and NaNs replaced: the centre by 0, 0 and the latitude span by 180,
// with a negative longitude span raised to 1e-6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidRegionTest,
    ::testing::Values(ValidCase{"Valid", {{52, 4}, 1, 2}, {{52, 4}, 1, 2}},
                      ValidCase{"SpansTooWide", {{0, 0}, 537, 900}, {{0, 0}, 180, 360}},
                      ValidCase{"LongitudeWrapped", {{95, 540}, 1, 1}, {{90, -180}, 1, 1}},
                      ValidCase{"NotANumber", {{NAN, NAN}, NAN, -3}, {{0, 0}, 180, 1e-6}}),
    [](const auto& row) { return std::string(row.param.name); });

class MapViewTest : public ::testing::Test {
 protected:
  // Every test draws on a 320 by 240 frame, and the pixel numbers expected below come from it.
  MapViewTest() { map->setFrame({0, 0, 320, 240}); }
  std::shared_ptr<MapView> map = std::make_shared<MapView>();
};

TEST_F(MapViewTest, RegionThatFitsTakesTheViewsShapeAndHoldsTheRegion) {
  // A tall narrow region, a wide short one and one by the 180th meridian: after the fitted region
  // is set, the asked one must lie inside the frame, give or take half a point, and fill one of
  // its sides.
  for (const Region asked : {Region{{52.3, 4.9}, 0.2, 0.01}, Region{{-33.9, 151.2}, 0.01, 3},
                             Region{{0, 179.5}, 2, 3}}) {
    map->setRegion(map->regionThatFits(asked));
    const Rect r = map->rectForRegion(asked);
    EXPECT_GE(r.x, -0.5);
    EXPECT_GE(r.y, -0.5);
    EXPECT_LE(r.maxX(), 320.5);
    EXPECT_LE(r.maxY(), 240.5);
    // One side fills the view.
    EXPECT_TRUE(std::abs(r.width - 320) < 1 || std::abs(r.height - 240) < 1)
        << r.width << " x " << r.height;
  }
}

TEST_F(MapViewTest, BothSidesOfTheDateLineAreOnScreen) {
  // A 4-degree span over 320 points is 80 points a degree, centred at x 160: 179 lies a degree
  // west (160 - 80 = 80), -179 a degree east across the line (160 + 80 = 240), and latitude -17 is
  // the centre row, 120.
  map->setRegion({{-17, 180}, 4, 4});
  const Point west = map->pointForCoordinate({-17, 179});
  const Point east = map->pointForCoordinate({-17, -179});
  EXPECT_NEAR(west.x, 80, 0.5);
  EXPECT_NEAR(east.x, 240, 0.5) << "east of the line, right of the centre";
  EXPECT_NEAR(west.y, 120, 1);
  // This region runs from -180 to -179, the first degree east of the line, so it starts at the
  // centre, 160, and is 80 wide.
  const Rect r = map->rectForRegion({{-17, -179.5}, 1, 1});
  EXPECT_NEAR(r.x, 160, 0.5);
  EXPECT_NEAR(r.width, 80, 0.5);
}

TEST_F(MapViewTest, UserMovesReportTheTouchAndTheNewRegion) {
  int touches = 0, changes = 0;
  map->setOnTouch([&] { ++touches; });
  map->setOnRegionDidChange([&](bool) { ++changes; });
  // A longitude span of 20 over 320 points makes the 160-point pan 10 degrees, which takes the
  // centre from 10 to 0; across these three calls the test expects two change reports and one
  // touch.
  map->setRegion({{0, 10}, 10, 20});
  map->userTouched();
  map->userPanned(160, 0);  // half the width to the right: the centre moves west by 10 / 2
  EXPECT_EQ(touches, 1);
  EXPECT_EQ(changes, 2);
  EXPECT_NEAR(map->region().center.longitude, 0, 1e-6);
  // A zoom of 2 halves the span, from 20 to 10.
  map->userZoomed(2);
  EXPECT_NEAR(map->region().longitudeDelta, 10, 1e-6);
  // Forty zooms of 0.5 would double the span far past 360, to 10 × 2^40; it must stop at exactly
  // 360, with the latitude span no more than 180.
  for (int i = 0; i < 40; ++i) map->userZoomed(0.5);
  EXPECT_EQ(map->region().longitudeDelta, 360) << "zooming out stops at the whole world";
  EXPECT_LE(map->region().latitudeDelta, 180);
}

TEST_F(MapViewTest, SelectingKeepsToPinsOnTheMap) {
  // Selecting an ID that is not on the map selects nothing, and removing the selected pin clears
  // the selection.
  map->addAnnotation({"bob", "Bob", "1 hour ago", {52, 4}});
  map->selectAnnotation("carol");
  EXPECT_FALSE(map->selectedAnnotation());
  map->selectAnnotation("bob");
  EXPECT_EQ(map->selectedAnnotation(), "bob");
  map->removeAnnotation("bob");
  EXPECT_FALSE(map->selectedAnnotation());
}

TEST_F(MapViewTest, WithoutTilesTheMapIsLoadedAtOnce) {
  int loaded = 0;
  map->setOnFinishLoading([&] { ++loaded; });
  // Without a tile template the finish callback runs within loadMap itself; with one, this call
  // does not run it.
  map->loadMap();
  EXPECT_EQ(loaded, 1);
  map->setTileURLTemplate("https://tiles.example/{z}/{x}/{y}.png");
  map->loadMap();
  EXPECT_EQ(loaded, 1) << "with tiles the renderer reports it";
}

// ---- Tiles ---------------------------------------------------------------------------------

struct UrlCase {
  // One row: a tile address template, the tile asked for as zoom, x and y, and the URL expected,
  // or none when the template or the tile is refused.
  const char* name;
  std::string templ;
  TileKey key;
  std::optional<std::string> url;
};

class TileUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(TileUrlTest, Address) {
  EXPECT_EQ(MapTiles::urlFor(GetParam().templ, GetParam().key), GetParam().url);
}

// Refused rows: plain http, a template without {y}, an x of 4 at zoom 2, where a row has four
// tiles numbered 0 to 3, and a negative y.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileUrlTest,
    ::testing::Values(
        UrlCase{"Filled",
                "https://t.example/{z}/{x}/{y}.png?k=1",
                {3, 4, 5},
                "https://t.example/3/4/5.png?k=1"},
        UrlCase{"PlainHttpRefused", "http://t.example/{z}/{x}/{y}.png", {1, 0, 0}, std::nullopt},
        UrlCase{"PlaceholderMissing", "https://t.example/{z}/{x}.png", {1, 0, 0}, std::nullopt},
        UrlCase{"OutsideTheWorld", "https://t.example/{z}/{x}/{y}.png", {2, 4, 0}, std::nullopt},
        UrlCase{"NegativeTile", "https://t.example/{z}/{x}/{y}.png", {2, 0, -1}, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qn::ui
