#pragma once
// The question "who is this recipient?" put to the service ("ptt/ResolveContact") and its
// answer, without any screen: the resolver screen routes the outcome, and the command-line
// front end resolves "--to email:..." through the same call.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Classes/ContactResolution.h"
#include "platform/Location.h"
#include "platform/http/HttpTypes.h"

namespace qn {

struct ResolveOutcome {
  enum class Kind {
    Resolved,       // `recipient` is the one user meant
    Unresolved,     // state -120: several candidates, or nobody registered
    Refused,        // state -123: privacy settings refuse messages
    Expired,        // a group that is no longer active
    NeedsLocation,  // a group that wants the sender's position first
    OutOfRange,     // the position sent is outside the group's area
    Failed          // network failure or any other answer
  };
  Kind kind = Kind::Failed;
  int resultCode = 0;
  std::optional<ContactResolution> recipient;
  std::vector<ContactResolution> candidates;
};

// "ptt/ResolveContact?name=..&list=1&group=1[&location=..]", every value encoded.
std::string resolveContactPath(const Contact& contact, const std::optional<LocationFix>& location);

// Reads a reply. A malformed trust header counts as absent (-1), never as "blocked" (0).
ResolveOutcome interpretResolveReply(const Contact& asked, int resultCode,
                                     const std::optional<std::string>& body,
                                     const http::HeaderMap& headers, bool positionSent);

// Blocks for the request (15 s, one retry): call it off the main thread. `socialHeaders`:
// the connected networks' credentials, gathered on the main thread.
ResolveOutcome sendResolveRequest(const Contact& contact,
                                  const std::optional<LocationFix>& location,
                                  const std::map<std::string, std::string>& socialHeaders);

}  // namespace qn
