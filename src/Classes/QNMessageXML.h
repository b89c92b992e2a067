#pragma once
// The message's server form: a "Message" element of the message list, read into the
// incoming-message dictionary or into a stored message; and the message's derived facts.
#include <optional>
#include <string>
#include <string_view>

#include "Classes/Contact.h"
#include "platform/Value.h"
#include "platform/XmlDocument.h"

namespace qn {

class QNMessage;

class QNMessageXML {
 public:
  // Nothing when the element is not a "Message" or lacks "id", "trustLevel" or "timestamp".
  static std::optional<Dictionary> userDictFromXML(const XmlElement& element);
  static std::optional<double> doubleForAttributeNamed(std::string_view name,
                                                       const XmlElement& element);
  // Fills `message` from a "Message" element; null (nothing changed) for another element.
  static QNMessage* updateFromXML(QNMessage& message, const XmlElement& element);
  // The message's time, whole seconds since 1970.
  static Date whenCreated(const QNMessage& message);
  static bool isAddressedToSelf(const QNMessage& message);
  static std::optional<Contact> replyToContact(const QNMessage& message);
  // The service's truth rule: after leading spaces, Y, y, T, t or a digit 1 to 9.
  static bool readsAsTrue(std::string_view text);
};

}  // namespace qn
