/*
 * Builds the ResolveContact path, sends it synchronously with optional social-network headers, and
 * turns the status code, XML body and trust header into a ResolveOutcome. The same optional header
 * map passed to the client is read back afterwards as the reply's headers. A 200 reply holding a
 * valid resolution returns Resolved at once. Every other reply, including a 200 whose resolution
 * is invalid, falls to a switch on the status code.
 */
#include "Controllers/ResolveContactRequest.h"

#include <charconv>

#include "Classes/Escaping.h"
#include "Classes/NetworkClient.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/XmlDocument.h"

namespace qn {

namespace {
constexpr int kTimeoutSeconds = 15;
constexpr int kRetries = 1;

int trustLevelFrom(const http::HeaderMap& headers) {
  // Header names are case-insensitive: this one lookup finds either spelling the server uses.
  auto it = headers.find("X-Quarnel-TrustLevel");
  if (it == headers.end()) return -1;
  int level = -1;
  const std::string& text = it->second;
  // The whole value must be digits. "3" gives 3, while "", "3a" and "+3" all give -1.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (error != std::errc() || end != text.data() + text.size()) return -1;
  return level;
}
}  // namespace

std::string resolveContactPath(const Contact& contact, const std::optional<LocationFix>& location) {
  std::string path = "ptt/ResolveContact?" + contact.queryString() + "&list=1&group=1";
  // The location is appended, encoded, only when a fix was supplied.
  if (location) path += "&location=" + urlEncode(location->description());
  return path;
}

ResolveOutcome interpretResolveReply(const Contact& asked, int resultCode,
                                     const std::optional<std::string>& body,
                                     const http::HeaderMap& headers, bool positionSent) {
  ResolveOutcome outcome;
  outcome.resultCode = resultCode;
  if (resultCode == 200 && body && !body->empty()) {
    auto document = XmlDocument::parse(*body);
    auto root = document ? document->root() : std::nullopt;
    // An unreadable 200 body is reported and then read as Unresolved by the switch below.
    if (!root) {
      reportNonFatal("Could not parse the contact resolution reply");
    } else {
      if (auto list = root->child("contacts"))
        outcome.candidates = ContactResolution::listFromXML(*list);
      ContactResolution resolved = ContactResolution::initResolutionFromXML(*root);
      if (resolved.isValid()) {
        // The resolution keeps the local record ID of the contact that was asked about, which ties
        // the answer back to that contact.
        resolved.localRecordID = asked.localRecordID;
        resolved.senderTrustLevel = trustLevelFrom(headers);
        outcome.kind = ResolveOutcome::Kind::Resolved;
        outcome.recipient = std::move(resolved);
        return outcome;
      }
    }
  }
  switch (resultCode) {
    case 200:
      outcome.kind = ResolveOutcome::Kind::Unresolved;
      break;
    case 403:
      outcome.kind = ResolveOutcome::Kind::Refused;
      // A refusal drops any candidates that were read from the body.
      outcome.candidates.clear();
      break;
    case 410:
      outcome.kind = ResolveOutcome::Kind::Expired;
      break;
    case 416:
      // 416 depends on whether a position was sent: without one, the group needs it; with one, the
      // sender is outside the group's area.
      outcome.kind =
          positionSent ? ResolveOutcome::Kind::OutOfRange : ResolveOutcome::Kind::NeedsLocation;
      break;
    default:
      outcome.kind = ResolveOutcome::Kind::Failed;
      break;
  }
  return outcome;
}

ResolveOutcome sendResolveRequest(const Contact& contact,
                                  const std::optional<LocationFix>& location,
                                  const std::map<std::string, std::string>& socialHeaders) {
  // If no reply sets it, the code stays 0 and the outcome is Failed.
  int code = 0;
  std::optional<NetworkClient::Headers> headers;
  if (!socialHeaders.empty())
    headers = NetworkClient::Headers(socialHeaders.begin(), socialHeaders.end());
  auto body =
      NetworkClient::sendSynchronousRequest(resolveContactPath(contact, location), std::nullopt,
                                            kTimeoutSeconds, &code, true, kRetries, &headers);
  return interpretResolveReply(contact, code, body, headers.value_or(NetworkClient::Headers{}),
                               location.has_value());
}

}  // namespace qn
