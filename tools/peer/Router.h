#pragma once
// Endpoints by method and path. Each group of endpoints lives in its own file under
// endpoints/ and registers itself in Endpoints.cpp.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Exchange.h"

namespace qn::peer {

// The service's API paths start here; the push host's too.
inline constexpr std::string_view kServicePrefix = "/QuarnelServer/";

class Router {
 public:
  // `path` is relative to the service prefix ("public/CreateAccount") unless it starts with
  // "/" (the asset host's "/assets/...").
  void add(std::string method, std::string_view path, Handler handler);
  // 404 when no endpoint matches, 405 when only the method differs.
  PeerReply dispatch(const PeerRequest& request) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Handler> routes_;
};

}  // namespace qn::peer
