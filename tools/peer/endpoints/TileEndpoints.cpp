// A map tile server for the app's map: "GET /tiles?z=Z&x=X&y=Y" answers a 256 x 256 PNG drawn
// here (streets on a block grid, a park and a pond placed by the tile's address, so
// neighbouring tiles differ), cacheable for a week as a real tile server says. "GET
// /tiles/portal?..." answers every tile with a web page and status 200, as a captive portal or
// a server refusing the client does. Point map_tile_url at
// https://HOST:PORT/tiles?z={z}&x={x}&y={y}.
#include <png.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {

constexpr int kSize = 256;

struct Rgb {
  std::uint8_t r, g, b;
};

class Tile {
 public:
  Tile() : pixels_(kSize * kSize * 3) { fill(0, 0, kSize, kSize, {242, 239, 233}); }
  void fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = std::max(0, y0); y < std::min(kSize, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(kSize, x1); ++x) {
        auto* p = &pixels_[(y * kSize + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
      }
  }
  std::optional<std::string> png() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSize;
    image.height = kSize;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels_.data(), 0, nullptr))
      return std::nullopt;
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels_.data(), 0, nullptr))
      return std::nullopt;
    bytes.resize(size);
    return bytes;
  }

 private:
  std::vector<std::uint8_t> pixels_;
};

std::optional<int> number(const PeerRequest& request, const char* name) {
  const auto text = request.queryValue(name);
  int n = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), n).ec != std::errc())
    return std::nullopt;
  return n;
}

PeerReply tile(const PeerRequest& request) {
  const auto z = number(request, "z"), x = number(request, "x"), y = number(request, "y");
  if (!z || !x || !y || *z < 0 || *z > 19 || *x < 0 || *y < 0 || *x >= (1 << *z) || *y >= (1 << *z))
    return PeerReply::text(404, "no such tile\n");
  const unsigned seed = static_cast<unsigned>(*x) * 73856093u ^
                        static_cast<unsigned>(*y) * 19349663u ^
                        static_cast<unsigned>(*z) * 83492791u;
  Tile t;
  const int parkX = static_cast<int>(seed % 4) * 64, parkY = static_cast<int>(seed / 4 % 4) * 64;
  t.fill(parkX + 6, parkY + 6, parkX + 58, parkY + 58, {200, 230, 190});
  const int pondX = static_cast<int>(seed / 16 % 4) * 64,
            pondY = static_cast<int>(seed / 64 % 4) * 64;
  if (pondX != parkX || pondY != parkY)
    t.fill(pondX + 14, pondY + 14, pondX + 50, pondY + 44, {170, 211, 223});
  for (int at = 0; at < kSize; at += 64) {
    const int width = at == 128 ? 10 : 6;  // a main street through the middle
    const Rgb street = at == 128 ? Rgb{252, 214, 164} : Rgb{255, 255, 255};
    t.fill(at - width / 2 - 1, 0, at + width / 2 + 1, kSize, {205, 200, 190});
    t.fill(0, at - width / 2 - 1, kSize, at + width / 2 + 1, {205, 200, 190});
    t.fill(at - width / 2, 0, at + width / 2, kSize, street);
    t.fill(0, at - width / 2, kSize, at + width / 2, street);
  }
  auto png = t.png();
  if (!png) return PeerReply::text(500, "could not draw the tile\n");
  PeerReply reply{200, {}, std::move(*png)};
  reply.headers["Content-Type"] = "image/png";
  reply.headers["Cache-Control"] = "max-age=604800";
  return reply;
}

PeerReply portal() {
  PeerReply reply{200,
                  {},
                  "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                  "<body><p>Sign in to use this network.</p></body></html>\n"};
  reply.headers["Content-Type"] = "text/html; charset=utf-8";
  return reply;
}

}  // namespace

void addTileEndpoints(Router& router, PeerState&) {
  router.add("GET", "/tiles", [](const PeerRequest& request) { return tile(request); });
  router.add("GET", "/tiles/portal", [](const PeerRequest&) { return portal(); });
}

}  // namespace qn::peer
