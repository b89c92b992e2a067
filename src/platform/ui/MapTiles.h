#pragma once
// Map tiles from the tile server the user configured: each tile is looked up in a disk cache
// first (read on a worker), else fetched through the HTTP engine. The main thread never waits:
// it asks, and `onTile` brings the bytes on a later turn and says whether they are a picture.
// Only a picture is cached; bytes that are not (a web page from a portal, a cut-off file) are
// removed from the cache and the tile counts as failed. A failed tile is asked for again only
// after a pause that doubles with each failure. Cached tiles are kept as long as the server's
// Cache-Control allows, and never less than a week, then fetched anew. Only tiles asked for
// are loaded: nothing is fetched ahead. Main thread.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Clock.h"
#include "platform/OperationQueue.h"
#include "platform/http/HttpTypes.h"

namespace qn::ui {

struct TileKey {
  int z = 0, x = 0, y = 0;
  auto operator<=>(const TileKey&) const = default;
};

class MapTiles {
 public:
  // True when `bytes` decode as a picture; only then is the tile cached.
  using OnTile = std::function<bool(const TileKey&, const std::string& bytes)>;
  static constexpr int kMaxZoom = 19;
  static constexpr std::size_t kMaxTileBytes = 1u << 20;
  static constexpr std::chrono::hours kMinLifetime{24 * 7};
  static constexpr std::chrono::seconds kFirstRetry{30};
  static constexpr std::chrono::seconds kMaxRetry{3600};

  // `urlTemplate` holds "{z}", "{x}" and "{y}" and must be https.
  MapTiles(std::string urlTemplate, std::filesystem::path cacheDir, OnTile onTile);
  ~MapTiles();
  MapTiles(const MapTiles&) = delete;
  MapTiles& operator=(const MapTiles&) = delete;

  // Told of each tile that could not be loaded (no answer, an error, not a picture), so the
  // map can say so.
  void setOnFailure(std::function<void(const TileKey&)> onFailure) {
    onFailure_ = std::move(onFailure);
  }

  // Starts loading the tile unless it is under way, out of range, or failed and still
  // waiting for its retry.
  void request(const TileKey& key);
  bool isPending(const TileKey& key) const { return pending_.count(key) > 0; }
  bool hasFailed(const TileKey& key) const { return failures_.count(key) > 0; }
  // When a failed tile may be asked for again.
  std::optional<Clock::TimePoint> retryAt(const TileKey& key) const;

  // The tile's address; none for a template that is not https or lacks a placeholder.
  static std::optional<std::string> urlFor(const std::string& urlTemplate, const TileKey& key);
  static bool isValidTemplate(const std::string& urlTemplate);
  static bool isInRange(const TileKey& key);
  // How long a fetched tile may be used: the reply's max-age, at least kMinLifetime.
  static std::chrono::seconds lifetimeOf(const http::HeaderMap& headers);
  // Named in every tile request, as tile servers ask of the programs using them.
  static std::string userAgent();

 private:
  struct Failure {
    int count = 0;
    Clock::TimePoint retryAt;
  };
  std::filesystem::path fileFor(const TileKey& key) const;
  void readCached(const TileKey& key, std::optional<std::string> bytes, bool stale);
  void fetch(const TileKey& key);
  void fetched(const TileKey& key, const http::HttpResult& r);
  void deliver(const TileKey& key);
  void fail(const TileKey& key);

  std::string template_;
  std::filesystem::path cacheDir_;
  OnTile onTile_;
  std::function<void(const TileKey&)> onFailure_;
  std::set<TileKey> pending_;
  std::map<TileKey, Failure> failures_;
  std::map<TileKey, std::uint64_t> fetching_;  // HTTP request IDs, cancelled when we go
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  OperationQueue disk_{"map tiles", 2};  // declared last: its workers stop first
};

}  // namespace qn::ui
