/*
 * Fetches map tiles for z/x/y keys from an https address template and caches each one as a file.
 * request reads the file on the disk_ queue and posts the result to the main run loop; a missing,
 * refused or stale tile is then fetched over HTTP, and an accepted reply is written back to disk.
 * pending_ blocks duplicate requests, fetching_ holds in-flight request ids, and failures_ holds a
 * growing retry pause per key. Callbacks check a weak alive_ flag so they do nothing once this
 * object is destroyed.
 */
#include "platform/ui/MapTiles.h"

#include <charconv>
#include <fstream>
#include <iterator>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/http/HttpEngine.h"

#ifndef OMBREL_VERSION
#define OMBREL_VERSION "0"
#endif

namespace qn::ui {

namespace {

namespace fs = std::filesystem;

struct CachedTile {
  std::optional<std::string> bytes;
  bool stale = false;
};

// A cached tile's modification time is when it goes stale: one file per tile, nothing to parse.
CachedTile readFile(const fs::path& file, std::chrono::system_clock::time_point now) {
  CachedTile tile;
  std::ifstream in(file, std::ios::binary);
  if (!in) return tile;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Empty or oversized files come back with no bytes and are fetched as if absent.
  if (bytes.empty() || bytes.size() > MapTiles::kMaxTileBytes) return tile;
  std::error_code ec;
  const auto expires = fs::last_write_time(file, ec);
  // A file time that cannot be read counts as stale, so the tile is still shown but fetched again.
  tile.stale = ec || std::chrono::file_clock::to_sys(expires) <= now;
  tile.bytes = std::move(bytes);
  return tile;
}

// Written aside and renamed, so a reader never sees half a tile.
void writeFile(const fs::path& file, const std::string& bytes,
               std::chrono::system_clock::time_point expires) {
  std::error_code ec;
  ensurePrivateDirectory(file.parent_path());
  // The .part file gets its expiry time before the rename, and errors from either step are
  // absorbed by ec.
  const auto part = fs::path(file).concat(".part");
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return;
  }
  fs::last_write_time(part, std::chrono::file_clock::from_sys(expires), ec);
  fs::rename(part, file, ec);
}

void replaceAll(std::string& s, std::string_view what, const std::string& with) {
  // Searching resumes after the inserted text, so a replacement that contains the pattern is not
  // expanded again.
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
  // Clearing alive_ first makes any queued run-loop post or HTTP callback return without touching
  // this object.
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
  // Zoom z has 2^z tiles per side: at z 3, x and y run from 0 to 7.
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

std::chrono::seconds MapTiles::lifetimeOf(const http::HeaderMap& headers) {
  std::chrono::seconds lifetime = kMinLifetime;
  auto it = headers.find("Cache-Control");
  if (it == headers.end()) return lifetime;
  const std::string& value = it->second;
  const auto at = value.find("max-age=");
  if (at == std::string::npos) return lifetime;
  const char* begin = value.data() + at + 8;
  long long seconds = 0;
  if (auto [end, ec] = std::from_chars(begin, value.data() + value.size(), seconds);
      ec == std::errc() && seconds > lifetime.count())
    lifetime = std::chrono::seconds(std::min<long long>(seconds, 10LL * 365 * 24 * 3600));
  return lifetime;
}

std::string MapTiles::userAgent() {
  return "Ombrel/" OMBREL_VERSION " (desktop push-to-talk messaging client)";
}

std::optional<Clock::TimePoint> MapTiles::retryAt(const TileKey& key) const {
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::nullopt;
  return it->second.retryAt;
}

std::filesystem::path MapTiles::fileFor(const TileKey& k) const {
  return cacheDir_ / std::to_string(k.z) / std::to_string(k.x) / (std::to_string(k.y) + ".tile");
}

void MapTiles::request(const TileKey& key) {
  QN_CHECK_MAIN_THREAD();
  if (!isValidTemplate(template_) || !isInRange(key) || pending_.count(key)) return;
  // A key that failed recently is skipped until Clock's now reaches its retry time.
  if (auto retry = retryAt(key); retry && Clock::shared().now() < *retry) return;
  pending_.insert(key);
  std::weak_ptr<bool> alive = alive_;
  // The file path is computed here on the main thread; only the read runs on the disk queue.
  disk_.addOperation([this, alive, key, file = fileFor(key)] {
    auto tile = readFile(file, Clock::shared().wallNow());
    RunLoop::main().post([this, alive, key, tile = std::move(tile)]() mutable {
      if (auto a = alive.lock(); !a || !*a) return;
      readCached(key, std::move(tile.bytes), tile.stale);
    });
  });
}

void MapTiles::readCached(const TileKey& key, std::optional<std::string> bytes, bool stale) {
  // pending_ stays set through the fetch and is cleared by deliver or fail.
  if (!bytes) return fetch(key);
  if (!onTile_ || !onTile_(key, *bytes)) {
    // Left in the cache it would be read and refused again on every paint.
    log("Map tiles: cached tile {}/{}/{} is not a picture; removed", key.z, key.x, key.y);
    disk_.addOperation([file = fileFor(key)] {
      std::error_code ec;
      fs::remove(file, ec);
    });
    return fetch(key);
  }
  // A stale tile is shown while its successor is fetched.
  if (stale) return fetch(key);
  deliver(key);
}

void MapTiles::fetch(const TileKey& key) {
  http::HttpRequest request;
  // urlFor cannot be empty here because request already checked the template and range for this
  // key.
  request.url = *urlFor(template_, key);
  request.headers["User-Agent"] = userAgent();
  request.useCookies = false;
  request.maxReplyBytes = kMaxTileBytes;
  request.totalTimeout = std::chrono::seconds(30);
  std::weak_ptr<bool> alive = alive_;
  http::HttpDelegate delegate;
  delegate.finished = [this, alive, key](const http::HttpResult& r) {
    if (auto a = alive.lock(); !a || !*a) return;
    fetched(key, r);
  };
  delegate.failed = [this, alive, key](const http::HttpResult& r) {
    if (auto a = alive.lock(); !a || !*a) return;
    fetching_.erase(key);
    log("Map tiles: tile {}/{}/{} failed: {}", key.z, key.x, key.y, r.errorText);
    fail(key);
  };
  // The id is kept so the destructor can cancel this request.
  fetching_[key] = http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

void MapTiles::fetched(const TileKey& key, const http::HttpResult& r) {
  fetching_.erase(key);
  // Tile addresses may carry the server's key: the log names the tile, not its address.
  if (r.status != 200 || r.body.empty()) {
    log("Map tiles: tile {}/{}/{} answered {}", key.z, key.x, key.y, r.status);
    return fail(key);
  }
  if (!onTile_ || !onTile_(key, r.body)) {
    log("Map tiles: tile {}/{}/{} is not a picture; not cached", key.z, key.x, key.y);
    return fail(key);
  }
  // Expiry uses wall time because it is stored as the file's modification time and compared with
  // wallNow in readFile.
  const auto expires = Clock::shared().wallNow() + lifetimeOf(r.headers);
  disk_.addOperation(
      [file = fileFor(key), bytes = r.body, expires] { writeFile(file, bytes, expires); });
  deliver(key);
}

void MapTiles::deliver(const TileKey& key) {
  QN_CHECK_MAIN_THREAD();
  // Success clears both the pending mark and any failure record, so the next failure starts again
  // from kFirstRetry.
  pending_.erase(key);
  failures_.erase(key);
}

void MapTiles::fail(const TileKey& key) {
  QN_CHECK_MAIN_THREAD();
  pending_.erase(key);
  Failure& f = failures_[key];
  ++f.count;
  // The pause doubles with each failure from kFirstRetry, the exponent stopping at 10 and the
  // pause at kMaxRetry: the third failure waits four times kFirstRetry.
  const auto pause =
      std::min<std::chrono::seconds>(kFirstRetry * (1LL << std::min(f.count - 1, 10)), kMaxRetry);
  f.retryAt = Clock::shared().now() + pause;
  // onFailure_ runs after the retry time is set, so it can read retryAt for the key.
  if (onFailure_) onFailure_(key);
}

}  // namespace qn::ui
