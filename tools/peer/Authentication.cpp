/*
 * Guards only the paths under the service prefix plus "ptt/". Those pass only when PeerState
 * accepts the Basic credentials; otherwise they get a 401 carrying a Basic challenge header.
 */
#include "Authentication.h"

#include "PeerState.h"
#include "Router.h"

namespace qn::peer {

std::optional<PeerReply> refuseUnauthenticated(const PeerState& state, const PeerRequest& request) {
  const std::string protectedPrefix = std::string(kServicePrefix) + "ptt/";
  if (!request.path.starts_with(protectedPrefix)) return std::nullopt;
  if (state.checkPassword(request.authUser, request.authPassword)) return std::nullopt;
  PeerReply reply = PeerReply::text(401, "credentials required\n");
  reply.headers["WWW-Authenticate"] = "Basic realm=\"QuarnelServer\"";
  return reply;
}

}  // namespace qn::peer
