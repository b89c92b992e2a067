// The tile loader against the local peer's tile server: tiles come with the app's name and
// are cached for as long as the server allows (a week at least); what is not a picture is
// neither cached nor read again before its retry, and a cached file that is not a picture is
// removed; a stale tile is shown and fetched anew.
#include <gtest/gtest.h>

#include <fstream>

#include "PeerFixture.h"
#include "platform/ui/MapTiles.h"

namespace qn::ui {
namespace {

namespace fs = std::filesystem;

bool isPng(const std::string& bytes) {
  // Only bytes starting with this signature prefix count as a picture; decode rejects everything
  // else through this check.
  return bytes.starts_with("\x89PNG\r\n\x1a\n");
}

class MapTilesTest : public test::PeerFixture {
 protected:
  MapTilesTest() : PeerFixture(true) {}
  // The loader fills the {z}, {x} and {y} placeholders; in these tests, /tiles serves pictures and
  // /tiles/portal serves a page that is not one.
  std::string tileTemplate(std::string_view path) {
    return "https://127.0.0.1:" + std::to_string(peer().apiPort()) + std::string(path) +
           "?z={z}&x={x}&y={y}";
  }
  fs::path cacheDir() { return env().dir() / "tiles"; }
  fs::path cachedFile(const TileKey& k) {
    // The cache is laid out as tiles/z/x/y.tile under the test directory.
    return cacheDir() / std::to_string(k.z) / std::to_string(k.x) / (std::to_string(k.y) + ".tile");
  }
  std::size_t tileRequests(std::string_view path) { return peer().requests().forPath(path).size(); }
  bool runUntil(const std::function<bool()>& done) { return env().runUntil(done); }
  std::chrono::system_clock::time_point expiryOf(const fs::path& file) {
    // A cached tile's expiry is read from its file modification time, converted to the system
    // clock.
    return std::chrono::file_clock::to_sys(fs::last_write_time(file));
  }
  // Every delivery counts as a read; only PNG bytes are accepted, as the map's decoder would.
  int reads = 0;
  std::map<TileKey, std::string> shown;
  // Returning false rejects the bytes; every call counts as a read, accepted or not.
  MapTiles::OnTile decode = [this](const TileKey& k, const std::string& bytes) {
    ++reads;
    if (!isPng(bytes)) return false;
    shown[k] = bytes;
    return true;
  };
};

TEST_F(MapTilesTest, PeerTileIsFetchedWithTheAppsNameAndCachedForAtLeastAWeek) {
  const TileKey key{3, 4, 2};
  {
    MapTiles tiles(tileTemplate("/tiles"), cacheDir(), decode);
    tiles.request(key);
    ASSERT_TRUE(runUntil([&] { return !tiles.isPending(key) && fs::exists(cachedFile(key)); }));
    EXPECT_TRUE(isPng(shown[key]));
    EXPECT_FALSE(tiles.hasFailed(key));
  }
  const auto seen = peer().requests().forPath("/tiles");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].headers.at("User-Agent"), MapTiles::userAgent());
  EXPECT_TRUE(MapTiles::userAgent().starts_with("Ombrel/")) << MapTiles::userAgent();
  EXPECT_GE(expiryOf(cachedFile(key)),
            Clock::shared().wallNow() + MapTiles::kMinLifetime - std::chrono::seconds(1));

  // The next run reads it from disk: the server is not asked again.
  shown.clear();
  MapTiles again(tileTemplate("/tiles"), cacheDir(), decode);
  again.request(key);
  ASSERT_TRUE(runUntil([&] { return !again.isPending(key); }));
  EXPECT_TRUE(isPng(shown[key]));
  // The request count stays at 1 because the second loader read the tile from disk.
  EXPECT_EQ(tileRequests("/tiles"), 1u);
}

TEST_F(MapTilesTest, WebPageForATileIsNotCachedNorReadAgainBeforeItsRetry) {
  const TileKey key{2, 1, 1};
  MapTiles tiles(tileTemplate("/tiles/portal"), cacheDir(), decode);
  tiles.request(key);
  ASSERT_TRUE(runUntil([&] { return tiles.hasFailed(key); }));
  EXPECT_EQ(reads, 1);
  EXPECT_TRUE(shown.empty());
  // Paints keep asking while the map shows: nothing is read or fetched until the retry.
  for (int paint = 0; paint < 50; ++paint) tiles.request(key);
  env().turnOnce();
  EXPECT_FALSE(tiles.isPending(key));
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(tileRequests("/tiles/portal"), 1u);
  EXPECT_FALSE(fs::exists(cachedFile(key)));

  // Each failure doubles the pause before the next try.
  const auto first = *tiles.retryAt(key) - Clock::shared().now();
  EXPECT_EQ(first, MapTiles::kFirstRetry);
  env().clock()->advance(MapTiles::kFirstRetry);
  tiles.request(key);
  ASSERT_TRUE(runUntil([&] { return reads == 2 && !tiles.isPending(key); }));
  EXPECT_EQ(tileRequests("/tiles/portal"), 2u);
  EXPECT_EQ(*tiles.retryAt(key) - Clock::shared().now(), 2 * MapTiles::kFirstRetry);
  EXPECT_FALSE(fs::exists(cachedFile(key)));
}

TEST_F(MapTilesTest, CachedFileThatIsNotAPictureIsRemovedAndFetchedAnew) {
  const TileKey key{4, 3, 2};
  fs::create_directories(cachedFile(key).parent_path());
  // Writes a non-picture file straight into the tile's cache slot.
  std::ofstream(cachedFile(key)) << "<html><body>Sign in</body></html>";
  MapTiles tiles(tileTemplate("/tiles"), cacheDir(), decode);
  tiles.request(key);
  ASSERT_TRUE(runUntil([&] { return !tiles.isPending(key) && !shown.empty(); }));
  // The bad cached file is read and rejected, then the tile is fetched and read again.
  EXPECT_EQ(reads, 2) << "the cached page once, then the fetched tile";
  EXPECT_EQ(tileRequests("/tiles"), 1u);
  ASSERT_TRUE(runUntil([&] {
    std::ifstream in(cachedFile(key), std::ios::binary);
    return in && isPng(std::string(std::istreambuf_iterator<char>(in), {}));
  })) << "the page was replaced by the picture";
}

TEST_F(MapTilesTest, UnreachableServerFailsTheTileAndTheBadCacheFileGoes) {
  const TileKey key{1, 0, 1};
  fs::create_directories(cachedFile(key).parent_path());
  std::ofstream(cachedFile(key)) << "not a picture";
  // Nothing answers on port 1, so the fetch fails; the bad cached file is read once, rejected and
  // deleted.
  MapTiles tiles("https://127.0.0.1:1/{z}/{x}/{y}.png", cacheDir(), decode);
  tiles.request(key);
  ASSERT_TRUE(runUntil([&] { return tiles.hasFailed(key); }));
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(runUntil([&] { return !fs::exists(cachedFile(key)); }));
  tiles.request(key);
  // Straight after the failure, a request neither fetches nor reads until the retry is due.
  EXPECT_FALSE(tiles.isPending(key));
  EXPECT_EQ(reads, 1);
}

TEST_F(MapTilesTest, StaleTileIsShownAndFetchedAnew) {
  const TileKey key{5, 6, 7};
  {
    MapTiles tiles(tileTemplate("/tiles"), cacheDir(), decode);
    tiles.request(key);
    ASSERT_TRUE(runUntil([&] { return !tiles.isPending(key) && fs::exists(cachedFile(key)); }));
  }
  const auto firstExpiry = expiryOf(cachedFile(key));
  // Moving the clock an hour past the minimum lifetime makes the cached tile stale.
  env().clock()->advance(std::chrono::duration_cast<Duration>(MapTiles::kMinLifetime) +
                         std::chrono::hours(1));
  shown.clear();
  MapTiles tiles(tileTemplate("/tiles"), cacheDir(), decode);
  tiles.request(key);
  ASSERT_TRUE(runUntil([&] { return !tiles.isPending(key); }));
  // The stale bytes are still delivered while the server is asked a second time.
  EXPECT_TRUE(isPng(shown[key])) << "shown while its successor comes";
  EXPECT_EQ(tileRequests("/tiles"), 2u);
  // Rewriting the cache file moves its expiry past the first one.
  ASSERT_TRUE(runUntil([&] { return expiryOf(cachedFile(key)) > firstExpiry; }));
}

struct LifetimeCase {
  const char* name;
  std::optional<std::string> cacheControl;
  std::chrono::seconds lifetime;
};

class TileLifetimeTest : public ::testing::TestWithParam<LifetimeCase> {};

TEST_P(TileLifetimeTest, FromCacheControl) {
  http::HeaderMap headers;
  // When cacheControl is nullopt, no header is set at all.
  if (GetParam().cacheControl) headers["cache-control"] = *GetParam().cacheControl;
  EXPECT_EQ(MapTiles::lifetimeOf(headers), GetParam().lifetime);
}

constexpr std::chrono::seconds kWeek = MapTiles::kMinLifetime;
// max-age=60 is below a week, so it is raised to a week; 1209600 seconds is 14 days and is kept; a
// missing header, no max-age or an unparsable value all give the week.
INSTANTIATE_TEST_SUITE_P(Cases, TileLifetimeTest,
                         ::testing::Values(LifetimeCase{"None", std::nullopt, kWeek},
                                           LifetimeCase{"ShorterThanAWeek", "max-age=60", kWeek},
                                           LifetimeCase{"Longer", "public, max-age=1209600",
                                                        std::chrono::days(14)},
                                           LifetimeCase{"NoMaxAge", "no-cache", kWeek},
                                           LifetimeCase{"Garbage", "max-age=soon", kWeek}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qn::ui
