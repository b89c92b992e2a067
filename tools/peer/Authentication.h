#pragma once
// The one check of the service's credentials: every "ptt/" endpoint needs Basic credentials
// of an account the peer created; anything else gets 401 before an endpoint sees it.
#include <optional>

#include "Exchange.h"

namespace qn::peer {

class PeerState;

// The 401 reply when `request` needs credentials and lacks valid ones; nothing otherwise.
std::optional<PeerReply> refuseUnauthenticated(const PeerState& state, const PeerRequest& request);

}  // namespace qn::peer
