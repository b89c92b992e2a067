// The receiving side of the API (credentials are checked before any "ptt/" endpoint):
//   GET  "ptt/GetMessages?since=S&timeout=T"  the user's messages after S (exclusive), as XML
//   GET  "ptt/GetAudio?messageID=ID&audioType=..."  the stream; 410 when it has none
//   POST "ptt/MarkMessage"  "msgID=ID&action=play&badge=B[&lastts=TS]" or
//                           "msgID=A&msgID=B...[&recipientID=R]&action=deleted"
#include <fmt/format.h>

#include <charconv>

#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {

// The recipient's standing towards the message's partner (its group, else its sender) as it
// is now: a change made after the message was stored shows on it too. What the message was
// stored with stands where the recipient never rated the partner.
int trustLevelFor(const ContactDirectory& contacts, const StoredMessage& m) {
  // Example: a group message stored with level 1, whose recipient has since rated the group 3,
  // shows 3. With no rating from the recipient, it shows 1.
  return contacts.trustLevel(m.recipient, m.options.groupID.value_or(m.sender))
      .value_or(m.options.trustLevel);
}

// The sender is always written with isGroup="false". For a group message the recipient element
// names the group, otherwise the recipient user. The location element appears only when one is
// stored, and accuracy only when it is known.
std::string messageXml(const StoredMessage& m, int trustLevel) {
  const MessageOptions& o = m.options;
  std::string addresses;
  for (const auto& a : o.senderAddresses)
    addresses += fmt::format("<address>{}</address>", xmlEscape(a));
  std::string recipient =
      o.groupID ? fmt::format("<recipient userID=\"{}\" name=\"{}\" isGroup=\"true\"/>",
                              xmlEscape(*o.groupID), xmlEscape(o.groupName.value_or("")))
                : fmt::format("<recipient userID=\"{}\"/>", xmlEscape(m.recipient));
  std::string location;
  if (o.location) {
    location = fmt::format("<location lat=\"{}\" lon=\"{}\"", o.location->lat, o.location->lon);
    if (o.location->accuracy) location += fmt::format(" accuracy=\"{}\"", *o.location->accuracy);
    location += "/>";
  }
  return fmt::format(
      "<Message id=\"{}\" trustLevel=\"{}\" timestamp=\"{}\" redacted=\"{}\">"
      "<sender userID=\"{}\" name=\"{}\" isGroup=\"false\">{}</sender>{}{}</Message>",
      xmlEscape(m.id), trustLevel, m.timestamp, m.redacted ? "true" : "false", xmlEscape(m.sender),
      xmlEscape(o.senderName), addresses, recipient, location);
}

// from_chars leaves value untouched on failure, so missing, non-numeric or overflowing text gives
// 0; "12x" gives 12.
std::uint64_t unsignedNumber(const std::optional<std::string>& text) {
  std::uint64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

// A missing since gives 0, so every message after 0 is listed.
PeerReply getMessages(PeerState& state, const PeerRequest& request) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>";
  for (const auto& m : state.messages().messagesAfter(*request.authUser,
                                                      unsignedNumber(request.queryValue("since"))))
    body += messageXml(m, trustLevelFor(state.contacts(), m));
  body += "</Messages>\n";
  return PeerReply::xml(std::move(body));
}

// Only the recipient may fetch audio; a missing ID, an unknown message and someone else's message
// all get the same 404.
PeerReply getAudio(PeerState& state, const PeerRequest& request) {
  auto id = request.queryValue("messageID");
  auto message = id ? state.messages().find(*id) : std::nullopt;
  if (!message || message->recipient != *request.authUser)
    return PeerReply::text(404, "no such message\n");
  // A message with no stored audio, or one that was deleted, answers 410 with an empty body.
  if (message->audio.empty() || message->deleted) return PeerReply::text(410);
  PeerReply reply{200, {}, message->audio};
  reply.headers["Content-Type"] = message->options.audioType;
  return reply;
}

PeerReply markMessage(PeerState& state, const PeerRequest& request) {
  std::vector<std::string> ids;
  std::optional<std::string> action, badge;
  // msgID values accumulate in order; a repeated action or badge keeps the last one, and any other
  // field is ignored.
  for (auto& [name, value] : parseForm(request.body)) {
    if (name == "msgID")
      ids.push_back(value);
    else if (name == "action")
      action = value;
    else if (name == "badge")
      badge = value;
  }
  if (ids.empty() || !action) return PeerReply::text(400, "msgID and action are required\n");
  const std::string& user = *request.authUser;
  if (*action == "play") {
    if (ids.size() != 1) return PeerReply::text(400, "one msgID per play mark\n");
    // The badge stays -1 when it is absent or does not parse.
    int count = -1;
    if (badge) std::from_chars(badge->data(), badge->data() + badge->size(), count);
    // markPlayed returning false becomes 404.
    if (!state.messages().markPlayed(user, ids.front(), count))
      return PeerReply::text(404, "no such message\n");
  } else if (*action == "deleted") {
    // The result of markDeleted is not checked, so unknown IDs in a delete batch still get 200.
    for (const auto& id : ids) state.messages().markDeleted(user, id);
  } else {
    return PeerReply::text(400, "unknown action\n");
  }
  return PeerReply::text(200, "OK");
}

}  // namespace

void addMessageEndpoints(Router& router, PeerState& state) {
  router.add("GET", "ptt/GetMessages",
             [&state](const PeerRequest& r) { return getMessages(state, r); });
  router.add("GET", "ptt/GetAudio", [&state](const PeerRequest& r) { return getAudio(state, r); });
  router.add("POST", "ptt/MarkMessage",
             [&state](const PeerRequest& r) { return markMessage(state, r); });
}

}  // namespace qn::peer
