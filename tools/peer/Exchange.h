#pragma once
// One request as an endpoint sees it, and the reply it gives.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HttpTypes.h"

namespace qn::peer {

using http::HeaderMap;

struct PeerRequest {
  std::string method;
  std::string path;  // as received, without the query: "/QuarnelServer/public/CreateAccount"
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  HeaderMap headers;
  std::string body;
  std::optional<std::string> authUser, authPassword;  // from Basic credentials
  bool tls = false;
  int port = 0;

  std::optional<std::string> queryValue(std::string_view name) const;
};

struct PeerReply {
  int status = 200;
  HeaderMap headers;
  std::string body;

  static PeerReply xml(std::string body, int status = 200);
  static PeerReply text(int status, std::string body = {});
};

using Handler = std::function<PeerReply(const PeerRequest&)>;

}  // namespace qn::peer
