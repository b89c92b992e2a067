// Recipient resolution: "ptt/ResolveContact?name=..[&userID=..](&address=..)*&list=1&group=1
// [&location=..]", over the addresses each account registered (and a directory tests may
// fill). One registered user: 200 with that user (and "X-Quarnel-TrustLevel");
// several: 200 with the candidates under a root without a name; none: 200 with an empty
// root; a user whose privacy refuses messages: 403. Groups: 410 when expired, 416 while the
// sender's position is missing or out of the group's area.
#include <fmt/format.h>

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

// A user as their last registration shows them to `asker`, with the asker's standing towards
// them; one who blocked the asker takes no messages from them. Nothing when they never
// registered.
std::optional<DirectoryUser> registeredUser(PeerState& state, const std::string& userID,
                                            const std::optional<std::string>& asker) {
  auto registration = state.contacts().registrationFor(userID);
  if (!registration) return std::nullopt;
  DirectoryUser user{userID, registration->name, registration->addresses};
  user.lastCheckinMs = static_cast<long long>(registration->checkinMs);
  user.trustLevel = asker ? state.contacts().standing(*asker, userID) : kUntrusted;
  user.refusesMessages = asker && state.contacts().blocks(userID, *asker);
  return user;
}

// The directory a test filled, then every account that registered one of the addresses.
std::vector<DirectoryUser> usersWithAnyAddress(PeerState& state,
                                               const std::vector<std::string>& addresses,
                                               const std::optional<std::string>& asker) {
  auto matches = state.directory.usersWithAnyAddress(addresses);
  auto known = [&matches](const std::string& id) {
    for (const auto& m : matches)
      if (m.userID == id) return true;
    return false;
  };
  for (const auto& address : addresses)
    for (const auto& id : state.contacts().usersWithAddress(address))
      if (!known(id))
        if (auto user = registeredUser(state, id, asker)) matches.push_back(std::move(*user));
  return matches;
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
    auto user = state.directory.userByID(*userID);
    if (!user) user = registeredUser(state, *userID, request.authUser);
    if (user) matches.push_back(*user);
  }
  if (matches.empty()) matches = usersWithAnyAddress(state, addresses, request.authUser);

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
