// Invitations: POST "ptt/InviteRequest" with "[name=..(&address=tel:..)*]&channel=..&output=url".
// "sms_indirect" (the name and phone numbers come along): the service sends the text itself,
// 201. The other channels: 200 with an invitation link on the web host. A malformed body or
// an unknown channel: 400. Every request is recorded for tests.
// "ptt/InviteResponse" with "inviteCode=CODE" accepts an invitation a test opened
// (ContactDirectory::addInvitation): 200, 202 when already friends, 410 when unknown or used.
// With "fbreqid=ID&..." (Facebook app requests, digits only) it answers 200 and the
// caller's friends list.
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "../Directory.h"
#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
PeerReply inviteRequest(PeerState& state, const PeerRequest& request) {
  state.directory.recordInvitation({request.authUser.value_or(""), request.body});
  static const std::set<std::string> kChannels{"fb", "twitter", "email", "sms", "sms_indirect"};
  const FormFields form = parseForm(request.body);
  const std::string channel = formValue(form, "channel");
  if (!kChannels.count(channel) || formValue(form, "output") != "url")
    return PeerReply::text(400, "channel and output are required\n");
  if (channel == "sms_indirect") {
    // The phone numbers come with the request; without one nothing can be sent.
    if (!request.body.starts_with("name=") || formValue(form, "address").empty())
      return PeerReply::text(400);
    return PeerReply::text(201);
  }
  if (!request.body.starts_with("&channel=")) return PeerReply::text(400);
  return PeerReply::text(200,
                         fmt::format("https://127.0.0.1:{}/web/i/{}", request.port, randomHex(8)));
}
PeerReply inviteResponse(PeerState& state, const PeerRequest& request) {
  const FormFields form = parseForm(request.body);
  const std::string code = formValue(form, "inviteCode");
  const auto requests = formValues(form, "fbreqid");
  if (!code.empty() && form.size() == 1)
    return PeerReply::text(state.contacts().acceptInvitation(code, *request.authUser));
  const bool digits = !requests.empty() && std::ranges::all_of(requests, [](const std::string& id) {
    return !id.empty() && std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
  });
  if (!digits || requests.size() != form.size())
    return PeerReply::text(400, "inviteCode or fbreqid is required\n");
  auto list = state.contacts().friendsSince(*request.authUser, 0);
  return list ? PeerReply::xml(std::move(*list)) : PeerReply::text(200);
}
}  // namespace

void addInviteEndpoints(Router& router, PeerState& state) {
  router.add("POST", "ptt/InviteRequest",
             [&state](const PeerRequest& request) { return inviteRequest(state, request); });
  router.add("POST", "ptt/InviteResponse",
             [&state](const PeerRequest& request) { return inviteResponse(state, request); });
}

}  // namespace qn::peer
