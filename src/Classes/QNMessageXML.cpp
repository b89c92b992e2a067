/*
 * Reads a server "Message" XML element two ways: into a dictionary of raw attribute strings for
 * the incoming-message path, or straight into a stored QNMessage. It also derives a message's
 * creation time, whether it was addressed to the signed-in user, whom a reply goes to, and the
 * service's truth reading of a text value.
 */
#include "Classes/QNMessageXML.h"

#include <charconv>
#include <cstdlib>

#include "Classes/IncomingMessage.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"

namespace qn {

namespace {
// Leaves the key out entirely when the attribute is absent.
void putIfPresent(Dictionary& d, std::string_view key, const std::optional<std::string>& value) {
  if (value) d[std::string(key)] = *value;
}
}  // namespace

std::optional<Dictionary> QNMessageXML::userDictFromXML(const XmlElement& element) {
  if (element.name() != "Message") return std::nullopt;
  auto id = element.attribute("id");
  auto trust = element.attribute("trustLevel");
  auto timestamp = element.attribute("timestamp");
  if (!id || !trust || !timestamp) return std::nullopt;
  // Values stay as the attribute text; nothing is parsed here.
  Dictionary d{{std::string(kMsgIDKey), *id},
               {std::string(kTrustLevelKey), *trust},
               {std::string(kTimestampKey), *timestamp}};
  if (auto sender = element.child("sender"))
    d[std::string(kSenderKey)] = contactValue(Contact::initFromXML(*sender));
  if (auto recipient = element.child("recipient"))
    d[std::string(kRecipientKey)] = contactValue(Contact::initFromXML(*recipient));
  if (auto location = element.child("location")) {
    putIfPresent(d, kGeoLatKey, location->attribute("lat"));
    putIfPresent(d, kGeoLonKey, location->attribute("lon"));
    putIfPresent(d, kGeoAccuracyKey, location->attribute("accuracy"));
  }
  return d;
}

std::optional<double> QNMessageXML::doubleForAttributeNamed(std::string_view name,
                                                            const XmlElement& element) {
  auto text = element.attribute(name);
  if (!text) return std::nullopt;
  // strtod reads the leading number: "12.5m" gives 12.5, and text with no number gives 0.0.
  return std::strtod(text->c_str(), nullptr);
}

QNMessage* QNMessageXML::updateFromXML(QNMessage& message, const XmlElement& element) {
  if (element.name() != "Message") return nullptr;
  // An absent "id" or "audioUrl" clears the stored value.
  message.setMessageID(element.attribute("id"));
  message.setAudioFetchUrl(element.attribute("audioUrl"));
  if (auto trust = element.attribute("trustLevel"))
    message.setTrustLevel(Value(*trust).int64Value());
  if (auto ts = element.attribute("timestamp")) {
    std::int64_t ms = Value(*ts).int64Value();
    // A timestamp that reads as 0 leaves the stored time unchanged.
    if (ms != 0) message.setTimestamp(ms);
  }
  if (auto sender = element.child("sender")) message.setSender(Contact::initFromXML(*sender));
  if (auto recipient = element.child("recipient"))
    message.setRecipient(Contact::initFromXML(*recipient));
  if (auto location = element.child("location")) {
    // Any absent location attribute clears that value; with no "location" child all three stay.
    message.setGeoLat(doubleForAttributeNamed("lat", *location));
    message.setGeoLon(doubleForAttributeNamed("lon", *location));
    message.setGeoAccuracy(doubleForAttributeNamed("accuracy", *location));
  }
  return &message;
}

Date QNMessageXML::whenCreated(const QNMessage& message) {
  // Integer division: 1500 ms gives 1 second; a missing timestamp gives 1970 itself.
  return Date{static_cast<double>(message.timestamp().value_or(0) / 1000)};
}

bool QNMessageXML::isAddressedToSelf(const QNMessage& message) {
  auto recipient = message.recipient();
  auto self = NetworkClient::username();
  // False when the recipient's user ID or the signed-in username is missing.
  return recipient && recipient->userID && self && *recipient->userID == *self;
}

std::optional<Contact> QNMessageXML::replyToContact(const QNMessage& message) {
  auto recipient = message.recipient();
  // A received message sent to someone else, such as a group, is answered there; otherwise the
  // reply goes to the sender.
  if (!message.originated() && recipient && recipient->userID && !recipient->userID->empty() &&
      !isAddressedToSelf(message))
    return recipient;
  return message.sender();
}

bool QNMessageXML::readsAsTrue(std::string_view text) {
  auto start = text.find_first_not_of(" \t\n\r");
  if (start == std::string_view::npos) return false;
  char c = text[start];
  // "  yes" and "7" read true; "0", "-1", "no" and an all-space string read false.
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace qn
