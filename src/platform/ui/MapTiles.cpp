#include "platform/ui/MapTiles.h"

#include <fstream>
#include <iterator>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/http/HttpEngine.h"

namespace qn::ui {

namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > MapTiles::kMaxTileBytes) return std::nullopt;
  return bytes;
}

// Written aside and renamed, so a reader never sees half a tile.
void writeFile(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code ec;
  ensurePrivateDirectory(file.parent_path());
  const auto part = std::filesystem::path(file).concat(".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return;
  }
  std::filesystem::rename(part, file, ec);
}

void replaceAll(std::string& s, std::string_view what, const std::string& with) {
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

}  // namespace

MapTiles::MapTiles(std::string urlTemplate, std::filesystem::path cacheDir, OnTile onTile)
    : template_(std::move(urlTemplate)),
      cacheDir_(std::move(cacheDir)),
      onTile_(std::move(onTile)) {
  if (!isValidTemplate(template_))
    log("Map tiles: map_tile_url is not an https address with {{z}}, {{x}} and {{y}}; no tiles");
}

MapTiles::~MapTiles() {
  *alive_ = false;
  disk_.cancelAllOperations();
  for (auto& [key, id] : fetching_) http::HttpEngine::shared().cancel(id);
}

bool MapTiles::isValidTemplate(const std::string& t) {
  return t.starts_with("https://") && t.find("{z}") != std::string::npos &&
         t.find("{x}") != std::string::npos && t.find("{y}") != std::string::npos &&
         t.find_first_of(" \r\n\t") == std::string::npos;
}

bool MapTiles::isInRange(const TileKey& k) {
  if (k.z < 0 || k.z > kMaxZoom) return false;
  const int n = 1 << k.z;
  return k.x >= 0 && k.x < n && k.y >= 0 && k.y < n;
}

std::optional<std::string> MapTiles::urlFor(const std::string& urlTemplate, const TileKey& k) {
  if (!isValidTemplate(urlTemplate) || !isInRange(k)) return std::nullopt;
  std::string url = urlTemplate;
  replaceAll(url, "{z}", std::to_string(k.z));
  replaceAll(url, "{x}", std::to_string(k.x));
  replaceAll(url, "{y}", std::to_string(k.y));
  return url;
}

std::filesystem::path MapTiles::fileFor(const TileKey& k) const {
  return cacheDir_ / std::to_string(k.z) / std::to_string(k.x) / (std::to_string(k.y) + ".tile");
}

void MapTiles::request(const TileKey& key) {
  QN_CHECK_MAIN_THREAD();
  if (!isValidTemplate(template_) || !isInRange(key) || pending_.count(key) || failed_.count(key))
    return;
  pending_.insert(key);
  std::weak_ptr<bool> alive = alive_;
  disk_.addOperation([this, alive, key, file = fileFor(key)] {
    auto bytes = readFile(file);
    RunLoop::main().post([this, alive, key, bytes = std::move(bytes)] {
      if (auto a = alive.lock(); !a || !*a) return;
      if (bytes)
        deliver(key, *bytes);
      else
        fetch(key);
    });
  });
}

void MapTiles::fetch(const TileKey& key) {
  http::HttpRequest request;
  request.url = *urlFor(template_, key);
  request.useCookies = false;
  request.maxReplyBytes = kMaxTileBytes;
  request.totalTimeout = std::chrono::seconds(30);
  std::weak_ptr<bool> alive = alive_;
  http::HttpDelegate delegate;
  delegate.finished = [this, alive, key](const http::HttpResult& r) {
    if (auto a = alive.lock(); !a || !*a) return;
    fetching_.erase(key);
    if (r.status != 200 || r.body.empty()) {
      // Tile addresses may carry the server's key: the log names the tile, not its address.
      log("Map tiles: tile {}/{}/{} answered {}", key.z, key.x, key.y, r.status);
      fail(key);
      return;
    }
    disk_.addOperation([file = fileFor(key), bytes = r.body] { writeFile(file, bytes); });
    deliver(key, r.body);
  };
  delegate.failed = [this, alive, key](const http::HttpResult& r) {
    if (auto a = alive.lock(); !a || !*a) return;
    fetching_.erase(key);
    log("Map tiles: tile {}/{}/{} failed: {}", key.z, key.x, key.y, r.errorText);
    fail(key);
  };
  fetching_[key] = http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

void MapTiles::deliver(const TileKey& key, const std::string& bytes) {
  QN_CHECK_MAIN_THREAD();
  pending_.erase(key);
  if (onTile_) onTile_(key, bytes);
}

void MapTiles::fail(const TileKey& key) {
  QN_CHECK_MAIN_THREAD();
  pending_.erase(key);
  failed_.insert(key);
}

}  // namespace qn::ui
