// Recipient resolution: "ptt/ResolveContact?name=..[&userID=..](&address=..)*&list=1&group=1
// [&location=..]". One registered user: 200 with that user (and "X-Quarnel-TrustLevel");
// several: 200 with the candidates under a root without a name; none: 200 with an empty
// root; a user whose privacy refuses messages: 403. Groups: 410 when expired, 416 while the
// sender's position is missing or out of the group's area.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "../Directory.h"
#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
std::string contactElement(const std::string& tag, const DirectoryUser& user, bool withCheckin) {
  std::string xml = fmt::format("<{} userID=\"{}\" name=\"{}\" isGroup=\"false\"", tag,
                                xmlEscape(user.userID), xmlEscape(user.name));
  if (withCheckin)
    xml += fmt::format(" lastCheckin=\"{}\" senderTrustLevel=\"{}\"", user.lastCheckinMs,
                       user.trustLevel);
  xml += ">";
  for (const auto& a : user.addresses) xml += "<address>" + xmlEscape(a) + "</address>";
  return xml + fmt::format("</{}>", tag);
}

// "<+lat,+lon> +/- accm": only the two numbers are read.
std::optional<std::pair<double, double>> parsePosition(const std::string& text) {
  double lat = 0, lon = 0;
  if (std::sscanf(text.c_str(), "<%lf,%lf>", &lat, &lon) != 2) return std::nullopt;
  return std::pair{lat, lon};
}

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthKm = 6371, kRad = M_PI / 180;
  double dlat = (lat2 - lat1) * kRad, dlon = (lon2 - lon1) * kRad;
  double a = std::sin(dlat / 2) * std::sin(dlat / 2) + std::cos(lat1 * kRad) *
                                                           std::cos(lat2 * kRad) *
                                                           std::sin(dlon / 2) * std::sin(dlon / 2);
  return 2 * kEarthKm * std::asin(std::sqrt(a));
}

PeerReply resolveGroup(const DirectoryGroup& group, const PeerRequest& request) {
  if (group.expired) return PeerReply::text(410);
  if (group.needsLocation) {
    auto location = request.queryValue("location");
    auto position = location ? parsePosition(*location) : std::nullopt;
    if (!position || distanceKm(position->first, position->second, group.latitude,
                                group.longitude) > group.radiusKm)
      return PeerReply::text(416);
  }
  return PeerReply::xml(fmt::format("<Contact userID=\"{}\" name=\"{}\" isGroup=\"true\"/>",
                                    xmlEscape(group.groupID), xmlEscape(group.name)));
}

// Users who registered one of the addresses themselves (a client's own card), so that two
// clients on one peer find each other without a scripted directory.
std::vector<DirectoryUser> registeredUsers(PeerState& state,
                                           const std::vector<std::string>& addresses) {
  std::vector<std::string> ids;
  for (const auto& a : addresses)
    for (auto& id : state.contacts().usersWithAddress(a))
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  std::vector<DirectoryUser> users;
  for (const auto& id : ids)
    if (auto r = state.contacts().registrationFor(id))
      users.push_back({id, r->name, r->addresses, false,
                       static_cast<long long>(r->checkinMs), 2});
  return users;
}

PeerReply resolveContact(PeerState& state, const PeerRequest& request) {
  auto name = request.queryValue("name");
  if (!name) return PeerReply::text(400, "name is required\n");
  auto userID = request.queryValue("userID");
  if (userID && !userID->empty() && ((*userID)[0] == '*' || (*userID)[0] == '$')) {
    auto group = state.directory.groupByID(*userID);
    return group ? resolveGroup(*group, request) : PeerReply::text(404);
  }
  std::vector<std::string> addresses;
  for (const auto& [key, value] : request.query)
    if (key == "address") addresses.push_back(value);
  std::vector<DirectoryUser> matches;
  if (userID) {
    if (auto user = state.directory.userByID(*userID)) matches.push_back(*user);
  }
  if (matches.empty()) matches = state.directory.usersWithAnyAddress(addresses);
  if (matches.empty()) matches = registeredUsers(state, addresses);

  if (matches.size() == 1) {
    if (matches[0].refusesMessages) return PeerReply::text(403);
    PeerReply reply = PeerReply::xml(contactElement("Contact", matches[0], false));
    reply.headers["X-Quarnel-TrustLevel"] = std::to_string(matches[0].trustLevel);
    return reply;
  }
  std::string list;
  for (const auto& user : matches)
    if (!user.refusesMessages) list += contactElement("ContactResolution", user, true);
  return PeerReply::xml("<Resolution><contacts>" + list + "</contacts></Resolution>");
}
}  // namespace

void addResolveEndpoints(Router& router, PeerState& state) {
  router.add("GET", "ptt/ResolveContact",
             [&state](const PeerRequest& request) { return resolveContact(state, request); });
}

}  // namespace qn::peer
