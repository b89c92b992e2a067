// Who the user is and who their friends are: "ptt/RegisterToken", "ptt/RegisterContact" and
// "ptt/GetContacts?lastts=...". The caller is the authenticated account (checked before any
// ptt/ endpoint runs).
#include <chrono>
#include <cstdlib>
#include <map>

#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
// Wall-clock milliseconds since the epoch, passed to registerContact as the registration time.
std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// Rejects empty and odd-length text so the token is whole bytes: "0a1f" passes, "0A1F" and "abc"
// fail.
bool isLowerHex(const std::string& text) {
  if (text.empty() || text.size() % 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The token comes from the form body; the reply is 400 unless it passes isLowerHex.
PeerReply registerToken(PeerState& state, const PeerRequest& request) {
  auto token = formValue(parseForm(request.body), "token");
  if (!isLowerHex(token)) return PeerReply::text(400, "token must be lower-case hex\n");
  state.contacts().registerToken(*request.authUser, token);
  return PeerReply::text(200, "OK\n");
}

// The social networks a registration names, each with whether its credential is good:
// "X-Quarnel-Auth-Facebook: <token>", "X-Quarnel-Auth-Twitter: <key>,<secret>,0".
std::map<std::string, bool> socialNetworks(const SocialAccounts& social,
                                           const PeerRequest& request) {
  std::map<std::string, bool> networks;
  if (auto it = request.headers.find("X-Quarnel-Auth-Facebook"); it != request.headers.end())
    networks["Facebook"] = social.isFacebookToken(it->second);
  if (auto it = request.headers.find("X-Quarnel-Auth-Twitter"); it != request.headers.end()) {
    const std::string& value = it->second;
    // Example "tok,sec,0": first=3, second=7, value.substr(7) is ",0", so the header is well
    // formed. "tok,sec,0,1" fails because the tail is ",0,1".
    const auto first = value.find(','), second = value.find(',', first + 1);
    bool good =
        first != std::string::npos && second != std::string::npos && value.substr(second) == ",0";
    if (good) {
      // The access token "tok" is looked up and its stored secret must equal the middle field
      // "sec"; an unknown token leaves the entry false.
      auto secret = social.accessTokenSecret(value.substr(0, first));
      good = secret && *secret == value.substr(first + 1, second - first - 1);
    }
    // The network is recorded even when its credential fails, as false, so a registration can be
    // seen to have carried a bad header.
    networks["Twitter"] = good;
  }
  return networks;
}

// Unlike registerToken, a bad or missing token here is skipped rather than answered with 400. The
// whole raw body is stored as the contact, and then the networks the request's headers named are
// recorded.
PeerReply registerContact(PeerState& state, const PeerRequest& request) {
  auto fields = parseForm(request.body);
  if (formValue(fields, "name").empty()) return PeerReply::text(400, "name is required\n");
  if (auto token = formValue(fields, "token"); !token.empty() && isLowerHex(token))
    state.contacts().registerToken(*request.authUser, token);
  state.contacts().registerContact(*request.authUser, request.body, nowMs());
  state.social.recordRegistration(*request.authUser, socialNetworks(state.social, request));
  return PeerReply::text(200, "OK\n");
}

// "friendID=ID&trustLevel=0..4&isGroup=0|1": the caller's standing towards a user or group.
PeerReply changeFriendStatus(PeerState& state, const PeerRequest& request) {
  const FormFields form = parseForm(request.body);
  const std::string friendID = formValue(form, "friendID");
  const std::string level = formValue(form, "trustLevel");
  const std::string isGroup = formValue(form, "isGroup");
  // form.size() must be exactly 3, so repeated or extra fields are rejected. trustLevel must be
  // one character from '0' to '4'.
  if (friendID.empty() || level.size() != 1 || level[0] < '0' || level[0] > '4' ||
      (isGroup != "0" && isGroup != "1") || form.size() != 3)
    return PeerReply::text(400, "friendID, trustLevel and isGroup are required\n");
  if (friendID == *request.authUser) return PeerReply::text(400, "not yourself\n");
  // Subtracting '0' turns the single digit into a level from 0 to 4.
  state.contacts().setTrustLevel(*request.authUser, friendID, level[0] - '0');
  return PeerReply::text(200, "OK\n");
}

PeerReply getContacts(PeerState& state, const PeerRequest& request) {
  // A missing lastts becomes "0", meaning from the start; non-numeric text also parses as 0.
  std::uint64_t since =
      std::strtoull(request.queryValue("lastts").value_or("0").c_str(), nullptr, 10);
  auto list = state.contacts().friendsSince(*request.authUser, since);
  // Gone: the service does not know this sender; the client registers again.
  if (!list) return PeerReply::text(410, "not registered\n");
  return PeerReply::xml(std::move(*list));
}
}  // namespace

// All four handlers hold state by reference, so state must outlive the router.
void addContactEndpoints(Router& router, PeerState& state) {
  router.add("POST", "ptt/RegisterToken",
             [&state](const PeerRequest& request) { return registerToken(state, request); });
  router.add("POST", "ptt/ChangeFriendStatus",
             [&state](const PeerRequest& request) { return changeFriendStatus(state, request); });
  router.add("POST", "ptt/RegisterContact",
             [&state](const PeerRequest& request) { return registerContact(state, request); });
  router.add("GET", "ptt/GetContacts",
             [&state](const PeerRequest& request) { return getContacts(state, request); });
}

}  // namespace qn::peer
