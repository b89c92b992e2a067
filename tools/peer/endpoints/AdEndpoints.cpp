// A test ad server on the asset side: "GET /ads/banner?unit=U" answers the house ad of the
// test unit as JSON ({"id", "image", "link"}, addresses relative to the request), and
// "GET /ads/house-banner.png" its picture. Any other unit has no ads (404). The position
// the app may send ("lat", "lon", "acc") is only logged with the request.
#include <fstream>
#include <iterator>

#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
constexpr std::string_view kTestUnit = "ombrel-main-banner";

PeerReply banner(const PeerRequest& request) {
  if (request.queryValue("unit") != kTestUnit)
    return PeerReply::text(404, "no ads for this unit\n");
  PeerReply reply{200, {}, R"({"id": "house-1", "image": "house-banner.png", "link": "/info"})"};
  reply.headers["Content-Type"] = "application/json";
  return reply;
}

PeerReply picture() {
  std::ifstream in(std::string(OMBREL_PEER_ADS_DIR) + "/house-banner.png", std::ios::binary);
  if (!in) return PeerReply::text(404, "no picture\n");
  PeerReply reply{200, {}, std::string(std::istreambuf_iterator<char>(in), {})};
  reply.headers["Content-Type"] = "image/png";
  return reply;
}
}  // namespace

void addAdEndpoints(Router& router, PeerState&) {
  router.add("GET", "/ads/banner", [](const PeerRequest& request) { return banner(request); });
  router.add("GET", "/ads/house-banner.png", [](const PeerRequest&) { return picture(); });
}

}  // namespace qn::peer
