// Account creation: "public/CreateAccount?app=...&sessionID=..." answers a LoginResult.
#include <fmt/format.h>

#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"
#include "platform/Config.h"

namespace qn::peer {

namespace {
// Only the presence of app and sessionID is checked; their values are not used. Each call creates
// a new account and answers a LoginResult carrying its token, salt and userID, with a fixed
// expiry, duration limit and language.
PeerReply createAccount(PeerState& state, const PeerRequest& request) {
  if (!request.queryValue("app") || !request.queryValue("sessionID"))
    return PeerReply::text(400, "app and sessionID are required\n");
  Account account = state.createAccount();
  // The client's password: the configured fixed text followed by the salt given here.
  state.setPassword(account.userID, Config::shared().get("account_fixed_text") + account.salt);
  return PeerReply::xml(fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<LoginResult authToken=\"{}\" salt=\"{}\">"
      "<account userID=\"{}\" expires=\"0\" maxDurationSecs=\"60\" transactionsRemaining=\"1000\">"
      "<languages><language code=\"en\" region=\"US\" display=\"English\"/></languages>"
      "</account><availability/></LoginResult>\n",
      account.authToken, account.salt, account.userID));
}
}  // namespace

// The handler holds state by reference, so state must outlive the router.
void addAccountEndpoints(Router& router, PeerState& state) {
  router.add("GET", "public/CreateAccount",
             [&state](const PeerRequest& request) { return createAccount(state, request); });
}

}  // namespace qn::peer
