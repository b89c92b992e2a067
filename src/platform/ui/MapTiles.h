#pragma once
// Map tiles from the tile server the user configured: each tile is looked up in a disk cache
// first (read on a worker), else fetched through the HTTP engine and then cached. The main
// thread never waits: it asks, and `onTile` brings the bytes on a later turn. A tile that
// failed is not asked for again while this loader lives. Main thread.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/OperationQueue.h"

namespace qn::ui {

struct TileKey {
  int z = 0, x = 0, y = 0;
  auto operator<=>(const TileKey&) const = default;
};

class MapTiles {
 public:
  using OnTile = std::function<void(const TileKey&, const std::string& bytes)>;
  static constexpr int kMaxZoom = 19;
  static constexpr std::size_t kMaxTileBytes = 1u << 20;

  // `urlTemplate` holds "{z}", "{x}" and "{y}" and must be https.
  MapTiles(std::string urlTemplate, std::filesystem::path cacheDir, OnTile onTile);
  ~MapTiles();
  MapTiles(const MapTiles&) = delete;
  MapTiles& operator=(const MapTiles&) = delete;

  // Starts loading the tile unless it is under way, failed or out of range.
  void request(const TileKey& key);
  bool isPending(const TileKey& key) const { return pending_.count(key) > 0; }
  bool hasFailed(const TileKey& key) const { return failed_.count(key) > 0; }

  // The tile's address; none for a template that is not https or lacks a placeholder.
  static std::optional<std::string> urlFor(const std::string& urlTemplate, const TileKey& key);
  static bool isValidTemplate(const std::string& urlTemplate);
  static bool isInRange(const TileKey& key);

 private:
  std::filesystem::path fileFor(const TileKey& key) const;
  void fetch(const TileKey& key);
  void deliver(const TileKey& key, const std::string& bytes);
  void fail(const TileKey& key);

  std::string template_;
  std::filesystem::path cacheDir_;
  OnTile onTile_;
  std::set<TileKey> pending_, failed_;
  std::map<TileKey, std::uint64_t> fetching_;  // HTTP request IDs, cancelled when we go
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  OperationQueue disk_{"map tiles", 2};  // declared last: its workers stop first
};

}  // namespace qn::ui
