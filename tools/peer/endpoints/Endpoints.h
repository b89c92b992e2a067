#pragma once
// Every endpoint group of the peer; each lives in its own file beside this one.
namespace qn::peer {
class Router;
class PeerState;

void addAccountEndpoints(Router& router, PeerState& state);
void addResolveEndpoints(Router& router, PeerState& state);
void addInviteEndpoints(Router& router, PeerState& state);

inline void addAllEndpoints(Router& router, PeerState& state) {
  addAccountEndpoints(router, state);
  addResolveEndpoints(router, state);
  addInviteEndpoints(router, state);
}
}  // namespace qn::peer
