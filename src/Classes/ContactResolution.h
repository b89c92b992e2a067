#pragma once
// A contact as the server reports it when it resolves or lists users: when the user was last
// seen, the trust level between the sender and this user, and a social-network identity.
#include <optional>
#include <string>
#include <vector>

#include "Classes/Contact.h"

namespace qn {

class ContactResolution : public Contact {
 public:
  std::optional<Date> lastCheckin;
  std::int32_t senderTrustLevel = -1;     // -1: the server did not say
  std::optional<std::string> externalID;  // set by the friends merge and the social networks

  static ContactResolution initResolutionFromXML(const XmlElement& element);
  // One per "ContactResolution" child, in document order.
  static std::vector<ContactResolution> listFromXML(const XmlElement& element);
};

}  // namespace qn
