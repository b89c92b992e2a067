#pragma once
// The peer's own check of an OAuth 1.0a HMAC-SHA1 signature, written apart from the client's
// signer so that a fault in one is not mirrored by the other.
#include <map>
#include <optional>
#include <string>

#include "Exchange.h"

namespace qn::peer {

// The parameters of an "Authorization: OAuth ..." header, decoded; nothing when malformed.
std::optional<std::map<std::string, std::string>> oauthHeaderParams(const PeerRequest& request);

// True when the request's signature matches, keyed with the consumer secret and the token
// secret ("" for none). The base URL is rebuilt from the request as it arrived.
bool oauthSignatureValid(const PeerRequest& request,
                         const std::map<std::string, std::string>& oauth,
                         const std::string& consumerSecret, const std::string& tokenSecret);

}  // namespace qn::peer
