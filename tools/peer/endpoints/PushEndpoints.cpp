// The push port's long poll: "http/NewMessages?since=S&timeout=T&uid=U&_seqno=N". A poll
// without a valid answer to the user's nonce gets 401 and a new nonce; a valid one is held
// until a message newer than S exists (201) or T ms pass (200). Never a body.
#include <algorithm>
#include <charconv>

#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
constexpr long long kMaxHoldMs = 120'000;

long long number(const std::optional<std::string>& text) {
  long long value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

PeerReply empty(int status) {
  return PeerReply{status, {}, {}};
}

PeerReply newMessages(PeerState& state, const PeerRequest& request) {
  if (request.tls) return PeerReply::text(404, "the long poll is on the push port\n");
  auto uid = request.queryValue("uid");
  if (!uid || uid->empty()) return empty(400);
  std::optional<std::string> authorization;
  if (auto it = request.headers.find("Authorization"); it != request.headers.end())
    authorization = it->second;
  if (!state.pushSessions().accepts(*uid, state.passwordFor(*uid), authorization)) {
    PeerReply reply = empty(401);
    reply.headers["X-Quarnel-Session-Nonce"] = state.pushSessions().challenge(*uid);
    return reply;
  }
  auto since = static_cast<std::uint64_t>(std::max(0LL, number(request.queryValue("since"))));
  auto holdMs = std::clamp(number(request.queryValue("timeout")), 0LL, kMaxHoldMs);
  bool news = state.messages().waitForNews(*uid, since, std::chrono::milliseconds(holdMs));
  return empty(news ? 201 : 200);
}
}  // namespace

void addPushEndpoints(Router& router, PeerState& state) {
  router.add("GET", "http/NewMessages",
             [&state](const PeerRequest& request) { return newMessages(state, request); });
}

}  // namespace qn::peer
