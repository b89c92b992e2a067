/*
 * Declares one registration function per endpoint group, plus addAllEndpoints, which passes the
 * same router and state to each of them. Router and PeerState are only forward-declared, which is
 * enough because they are handled by reference. Each group file defines its function and adds its
 * routes to the router. In the groups shown, handlers keep a reference to state, so state must
 * outlive the router.
 */
#pragma once
// Every endpoint group of the peer; each lives in its own file beside this one.
namespace qn::peer {
class Router;
class PeerState;

void addAccountEndpoints(Router& router, PeerState& state);
void addAdEndpoints(Router& router, PeerState& state);
void addContactEndpoints(Router& router, PeerState& state);
void addExportEndpoints(Router& router, PeerState& state);
void addGroupEndpoints(Router& router, PeerState& state);
void addInviteEndpoints(Router& router, PeerState& state);
void addMessageEndpoints(Router& router, PeerState& state);
void addPushEndpoints(Router& router, PeerState& state);
void addResolveEndpoints(Router& router, PeerState& state);
void addSettingsEndpoints(Router& router, PeerState& state);
void addSocialEndpoints(Router& router, PeerState& state);
void addSubmitEndpoints(Router& router, PeerState& state);
void addTileEndpoints(Router& router, PeerState& state);
void addWebPageEndpoints(Router& router, PeerState& state);

// Calls every group once, in the listed order; a new group needs both a declaration above and a
// call here.
inline void addAllEndpoints(Router& router, PeerState& state) {
  addAccountEndpoints(router, state);
  addAdEndpoints(router, state);
  addContactEndpoints(router, state);
  addExportEndpoints(router, state);
  addGroupEndpoints(router, state);
  addInviteEndpoints(router, state);
  addMessageEndpoints(router, state);
  addPushEndpoints(router, state);
  addResolveEndpoints(router, state);
  addSettingsEndpoints(router, state);
  addSocialEndpoints(router, state);
  addSubmitEndpoints(router, state);
  addTileEndpoints(router, state);
  addWebPageEndpoints(router, state);
}
}  // namespace qn::peer
