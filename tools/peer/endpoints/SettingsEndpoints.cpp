// Preferences: the remote settings on the asset host ("/assets/settings/iphone1.xml", no
// credentials), and the user's "ptt/UpdateSettings" and "ptt/UpdateAlerts".
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
PeerReply remoteSettings(PeerState& state) {
  PeerReply reply{200, {}, state.preferences().remoteSettings()};
  reply.headers["Content-Type"] = "application/xml";
  return reply;
}

PeerReply updateSettings(PeerState& state, const PeerRequest& request) {
  auto fields = parseForm(request.body);
  if (fields.empty()) return PeerReply::text(400, "no settings\n");
  state.preferences().setSettings(*request.authUser, std::move(fields));
  return PeerReply::text(200, "OK\n");
}

PeerReply updateAlerts(PeerState& state, const PeerRequest& request) {
  // The whole set is replaced: a tone left out is back to none.
  state.preferences().setAlerts(*request.authUser, parseForm(request.body));
  return PeerReply::text(200, "OK\n");
}
}  // namespace

void addSettingsEndpoints(Router& router, PeerState& state) {
  router.add("GET", "/assets/settings/iphone1.xml",
             [&state](const PeerRequest&) { return remoteSettings(state); });
  router.add("POST", "ptt/UpdateSettings",
             [&state](const PeerRequest& request) { return updateSettings(state, request); });
  router.add("POST", "ptt/UpdateAlerts",
             [&state](const PeerRequest& request) { return updateAlerts(state, request); });
}

}  // namespace qn::peer
