/*
 * Builds server-reported contacts from XML. The shared contact fields are read first, then the
 * check-in time and the trust level, each of which keeps its default when its attribute is
 * missing.
 */
#include "Classes/ContactResolution.h"

#include <cstdlib>

#include "platform/XmlDocument.h"

namespace qn {

ContactResolution ContactResolution::initResolutionFromXML(const XmlElement& element) {
  ContactResolution c;
  c.readXML(element);
  // Whole seconds: the milliseconds' remainder is dropped. A missing time is the epoch.
  long long ms = 0;
  if (auto checkin = element.attribute("lastCheckin"))
    ms = std::strtoll(checkin->c_str(), nullptr, 10);
  // Example: "1500999" ms gives 1500 s. A value that does not parse reads as 0.
  c.lastCheckin = Date{static_cast<double>(ms / 1000)};
  // Without this attribute senderTrustLevel stays -1.
  if (auto level = element.attribute("senderTrustLevel"))
    c.senderTrustLevel = static_cast<std::int32_t>(std::strtol(level->c_str(), nullptr, 10));
  return c;
}

std::vector<ContactResolution> ContactResolution::listFromXML(const XmlElement& element) {
  std::vector<ContactResolution> out;
  for (auto& child : element.children("ContactResolution"))
    out.push_back(initResolutionFromXML(child));
  return out;
}

}  // namespace qn
