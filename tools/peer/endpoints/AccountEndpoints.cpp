// Account creation: "public/CreateAccount?app=...&sessionID=..." answers a LoginResult.
#include <fmt/format.h>

#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
PeerReply createAccount(PeerState& state, const PeerRequest& request) {
  if (!request.queryValue("app") || !request.queryValue("sessionID"))
    return PeerReply::text(400, "app and sessionID are required\n");
  Account account = state.createAccount();
  return PeerReply::xml(fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LoginResult authToken=\"{}\" salt=\"{}\">"
      "<account userID=\"{}\" expires=\"0\" maxDurationSecs=\"60\" transactionsRemaining=\"1000\">"
      "<languages><language code=\"en\" region=\"US\" display=\"English\"/></languages>"
      "</account><availability/></LoginResult>\n",
      account.authToken, account.salt, account.userID));
}
}  // namespace

void addAccountEndpoints(Router& router, PeerState& state) {
  router.add("GET", "public/CreateAccount",
             [&state](const PeerRequest& request) { return createAccount(state, request); });
}

}  // namespace qn::peer
