// The map drawn from the local peer's tile server: its tiles fill the view, only the tiles
// the view shows are asked for, and the server's credit is drawn over them; tiles the server
// cannot give leave a graticule and a line that says so, not an empty field.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <numbers>

#include "Faults.h"
#include "PeerServer.h"
#include "QtFixture.h"
#include "platform/Config.h"
#include "platform/ui/MapView.h"
#include "qt/MapWidget.h"

namespace qn::qt {
namespace {

// Where tile z/x/y lands in a view of `size` showing `r`.
QRectF tileBounds(int z, int x, int y, const ui::Region& r, QSizeF size) {
  const double n = 1 << z;
  auto lat = [n](double ty) {
    return std::atan(std::sinh(std::numbers::pi * (1 - 2 * ty / n))) * 180 / std::numbers::pi;
  };
  const QPointF nw = MapWidget::project(r, {lat(y), x / n * 360 - 180}, size);
  const QPointF se = MapWidget::project(r, {lat(y + 1), (x + 1) / n * 360 - 180}, size);
  return QRectF(nw, se);
}

class MapTilesRender : public QtFixture {
 protected:
  MapTilesRender() {
    peer::PeerOptions options;
    options.stateDir = env.dir() / "peer";
    peer = std::make_unique<peer::PeerServer>(options);
    peer->start();
    Config::shared().set("ca_file", peer->caFile().string());
  }
  std::unique_ptr<peer::PeerServer> peer;
};

TEST_F(MapTilesRender, PeersTilesFillTheViewWithTheCreditAndNothingBeyondIsFetched) {
  auto map = std::make_shared<ui::MapView>();
  map->setFrame({0, 0, 320, 240});
  map->setRegion(map->regionThatFits({{52.37, 4.89}, 0.05, 0.05}));
  map->setTileURLTemplate("https://127.0.0.1:" + std::to_string(peer->apiPort()) +
                          "/tiles?z={z}&x={x}&y={y}");
  map->setTileAttribution("\u00a9 Peer tiles");
  bool loaded = false;
  map->setOnFinishLoading([&] { loaded = true; });
  window->addSubview(map);
  showWindow();
  map->loadMap();
  QWidget* widget = widgetOf(*map);
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));

  const auto requests = peer->requests().forPath("/tiles");
  ASSERT_FALSE(requests.empty());
  const QRectF view(QPointF(0, 0), widget->size());
  for (const auto& r : requests) {
    auto at = [&r](const char* name) {
      for (const auto& [k, v] : r.query)
        if (k == name) return std::stoi(v);
      return -1;
    };
    const QRectF tile = tileBounds(at("z"), at("x"), at("y"), map->region(), widget->size());
    EXPECT_TRUE(tile.intersects(view))
        << "tile " << at("z") << "/" << at("x") << "/" << at("y") << " lies outside the view";
  }

  const QImage shown = widget->grab().toImage();
  int land = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) land += shown.pixelColor(x, y) == QColor(242, 239, 233);
  EXPECT_GT(land, shown.width() * shown.height() / 3) << "the peer's blocks fill the view";
  // The peer draws no dark pixel: the dark ones in the bottom right corner are the credit.
  auto darkPixelsIn = [&shown](QRect area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        dark += shown.pixelColor(x, y).lightness() < 100;
    return dark;
  };
  const QRect corner(shown.width() - 90, shown.height() - 14, 88, 13);
  EXPECT_GT(darkPixelsIn(corner), 20) << "the credit is drawn";
  EXPECT_EQ(darkPixelsIn(QRect(0, 0, shown.width(), shown.height() - 20)), 0);
}

TEST_F(MapTilesRender, TilesThatCannotBeLoadedAreSaidAndLeaveTheGraticule) {
  peer->faults().setStanding("/tiles", peer::Fault::status(500));
  auto map = std::make_shared<ui::MapView>();
  map->setFrame({0, 0, 320, 240});
  // Elsewhere than the other test: the tiles drawn there stay decoded in the process.
  map->setRegion(map->regionThatFits({{-33.86, 151.21}, 0.05, 0.05}));
  map->setTileURLTemplate("https://127.0.0.1:" + std::to_string(peer->apiPort()) +
                          "/tiles?z={z}&x={x}&y={y}");
  window->addSubview(map);
  showWindow();
  map->loadMap();
  QWidget* widget = widgetOf(*map);
  auto count = [](const QImage& image, QRect area, const std::function<bool(QColor)>& is) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x) n += is(image.pixelColor(x, y));
    return n;
  };
  auto dark = [](QColor c) { return c.lightness() < 100; };
  // The line is drawn centred at the top, in dark letters; nothing else there is dark.
  const auto top = [&] { return QRect(0, 0, widget->width(), widget->height() / 4); };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return count(widget->grab().toImage(), top(), dark) > 50; }, 20000));
  const QImage shown = widget->grab().toImage();
  // The graticule's lines (drawn between pixels, so blended into the ground): greenish
  // greys, darker than the ground.
  auto line = [](QColor c) {
    return c.green() >= 195 && c.green() <= 230 && c.blue() <= c.green() - 8;
  };
  EXPECT_GT(count(shown, shown.rect(), line), shown.width())
      << "the graticule is drawn where the tiles are missing";
  EXPECT_EQ(count(shown, QRect(0, shown.height() / 3, shown.width(), shown.height() / 3), dark), 0)
      << "only the line at the top says it";
}

}  // namespace
}  // namespace qn::qt
