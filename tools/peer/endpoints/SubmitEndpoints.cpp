// The sending side of the API (Basic credentials, checked before any endpoint):
//   PUT "ptt/SubmitMessage?name=N[&userID=U](&address=A)*&list=1"
//   body: the encoded stream, chunked, ending in one zero byte
// The body's pieces and their arrival times are in the request log. A body that never ended
// (the client aborted, or the connection closed) never reaches this endpoint: nothing is
// stored and no reply is sent.
#include <fmt/format.h>

#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {

constexpr int kMaxFrameBytes = 127;
// A group its member never rated: one of their own groups.
constexpr int kGroupMemberTrustLevel = 4;
// The upload answer's option bit that says the recipient was a group.
constexpr int kRecipientIsGroupOption = 8;

struct StreamCheck {
  int frames = 0;
  std::string error;  // empty: a well-formed stream
};

// Records "[n 1..127][n bytes]" up to one zero byte, which must be the last byte.
StreamCheck checkStream(std::string_view body) {
  StreamCheck check;
  std::size_t p = 0;
  while (p < body.size()) {
    auto n = static_cast<unsigned char>(body[p]);
    if (n == 0) {
      if (p + 1 != body.size()) check.error = "bytes after the end of the stream";
      return check;
    }
    if (n > kMaxFrameBytes) {
      check.error = fmt::format("frame length {} at byte {}", n, p);
      return check;
    }
    if (p + 1 + n > body.size()) {
      check.error = "frame cut off at the end of the body";
      return check;
    }
    p += 1 + n;
    ++check.frames;
  }
  check.error = "no end byte";
  return check;
}

std::string candidatesXml(PeerState& state, const std::vector<std::string>& users) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result><contacts>";
  for (const auto& id : users) {
    auto r = state.contacts().registrationFor(id);
    if (!r) continue;
    xml += fmt::format(
        "<ContactResolution userID=\"{}\" name=\"{}\" isGroup=\"false\" lastCheckin=\"{}\">",
        xmlEscape(id), xmlEscape(r->name), r->checkinMs);
    for (const auto& a : r->addresses) xml += "<address>" + xmlEscape(a) + "</address>";
    xml += "</ContactResolution>";
  }
  return xml + "</contacts></result>\n";
}

bool knownUser(PeerState& state, const std::string& userID) {
  return state.passwordFor(userID) || state.contacts().registrationFor(userID);
}

// A message to a group a client made: one copy for the owner and each member but the
// sender, each showing the group as its recipient and carrying where that member stands
// towards the group. Only the group's own may send to it; a member who blocked the sender
// or the group gets no copy.
PeerReply submitToGroup(PeerState& state, const PeerRequest& request, const DirectoryGroup& group) {
  const std::string& sender = *request.authUser;
  std::vector<std::string> everyone = group.members;
  everyone.push_back(group.owner);
  if (std::find(everyone.begin(), everyone.end(), sender) == everyone.end())
    return PeerReply::text(403, "not a member of the group\n");
  MessageOptions options;
  if (auto r = state.contacts().registrationFor(sender)) {
    options.senderName = r->name;
    options.senderAddresses = r->addresses;
  }
  if (auto type = request.headers.find("Content-Type"); type != request.headers.end())
    options.audioType = type->second;
  options.groupID = group.groupID;
  options.groupName = group.name;
  std::string firstID;
  auto& contacts = state.contacts();
  for (const auto& recipient : everyone) {
    if (recipient == sender || contacts.blocks(recipient, sender) ||
        contacts.blocks(recipient, group.groupID))
      continue;
    options.trustLevel =
        contacts.trustLevel(recipient, group.groupID).value_or(kGroupMemberTrustLevel);
    std::string id = state.storeMessage(recipient, sender, request.body, options);
    if (firstID.empty()) firstID = id;
  }
  PeerReply reply = PeerReply::text(201);
  reply.headers["ETag"] = firstID;
  reply.headers["X-Quarnel-RecipientID"] = group.groupID;
  reply.headers["X-Quarnel-TrustLevel"] =
      std::to_string(contacts.trustLevel(sender, group.groupID).value_or(kGroupMemberTrustLevel));
  // The recipient is a group: the sender files the message under the group, not a person.
  reply.headers["X-Quarnel-Options"] = std::to_string(kRecipientIsGroupOption);
  return reply;
}

PeerReply submitMessage(PeerState& state, const PeerRequest& request) {
  StreamCheck check = checkStream(request.body);
  if (!check.error.empty()) return PeerReply::text(400, "malformed stream: " + check.error + "\n");
  if (check.frames == 0) return PeerReply::text(415, "message too short\n");
  if (auto userID = request.queryValue("userID");
      userID && !userID->empty() && ((*userID)[0] == '*' || (*userID)[0] == '$')) {
    auto group = state.directory.groupByID(*userID);
    if (!group || group->owner.empty()) return PeerReply::text(403, "no such group\n");
    return submitToGroup(state, request, *group);
  }

  // The recipient: its user ID when the client knows it, else the one user its addresses name.
  std::string recipient;
  if (auto userID = request.queryValue("userID"); userID && !userID->empty()) {
    if (!knownUser(state, *userID)) return PeerReply::text(403, "recipient not registered\n");
    recipient = *userID;
  } else {
    std::vector<std::string> matches;
    for (const auto& [name, value] : request.query) {
      if (name != "address") continue;
      for (auto& user : state.contacts().usersWithAddress(value))
        if (std::find(matches.begin(), matches.end(), user) == matches.end())
          matches.push_back(user);
    }
    if (matches.empty()) return PeerReply::text(403, "recipient not registered\n");
    if (matches.size() > 1) return PeerReply::xml(candidatesXml(state, matches), 200);
    recipient = matches.front();
  }

  const std::string& sender = *request.authUser;
  // A recipient who blocked the sender does not take their messages; the sender hears what
  // any recipient who takes no messages answers.
  if (state.contacts().blocks(recipient, sender))
    return PeerReply::text(403, "recipient does not accept messages\n");
  MessageOptions options;
  if (auto r = state.contacts().registrationFor(sender)) {
    options.senderName = r->name;
    options.senderAddresses = r->addresses;
  }
  if (auto type = request.headers.find("Content-Type"); type != request.headers.end())
    options.audioType = type->second;
  // Each side sees its own standing towards the other: the message carries the recipient's
  // towards the sender, the reply the sender's towards the recipient.
  options.trustLevel = state.contacts().standing(recipient, sender);
  std::string id = state.storeMessage(recipient, sender, request.body, std::move(options));

  PeerReply reply = PeerReply::text(201);
  reply.headers["ETag"] = id;
  reply.headers["X-Quarnel-RecipientID"] = recipient;
  reply.headers["X-Quarnel-TrustLevel"] =
      std::to_string(state.contacts().standing(sender, recipient));
  reply.headers["X-Quarnel-Options"] = "0";
  return reply;
}

}  // namespace

void addSubmitEndpoints(Router& router, PeerState& state) {
  router.add("PUT", "ptt/SubmitMessage",
             [&state](const PeerRequest& r) { return submitMessage(state, r); });
}

}  // namespace qn::peer
