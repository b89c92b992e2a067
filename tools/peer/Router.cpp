/*
 * Holds handlers keyed by method and absolute path, and builds replies with a set content type.
 * dispatch looks up the handler under the lock and runs it after releasing the lock.
 */
#include "Router.h"

namespace qn::peer {

std::optional<std::string> PeerRequest::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

PeerReply PeerReply::xml(std::string body, int status) {
  PeerReply reply{status, {}, std::move(body)};
  reply.headers["Content-Type"] = "text/xml; charset=utf-8";
  return reply;
}

PeerReply PeerReply::text(int status, std::string body) {
  PeerReply reply{status, {}, std::move(body)};
  reply.headers["Content-Type"] = "text/plain; charset=utf-8";
  return reply;
}

void Router::add(std::string method, std::string_view path, Handler handler) {
  std::lock_guard lock(mutex_);
  // "public/CreateAccount" becomes "/QuarnelServer/public/CreateAccount"; "/assets/x" is kept as
  // is.
  std::string absolute =
      path.starts_with('/') ? std::string(path) : std::string(kServicePrefix) + std::string(path);
  // Adding the same method and path again replaces the earlier handler.
  routes_[{std::move(method), std::move(absolute)}] = std::move(handler);
}

PeerReply Router::dispatch(const PeerRequest& request) const {
  Handler handler;
  bool pathKnown = false;
  {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find({request.method, request.path}); it != routes_.end())
      handler = it->second;
    // Every route is scanned for the path alone. With only POST registered for a path, a GET gets
    // 405 instead of 404.
    for (const auto& [key, unused] : routes_) pathKnown = pathKnown || key.second == request.path;
  }
  if (handler) return handler(request);
  return pathKnown ? PeerReply::text(405, "method not allowed\n")
                   : PeerReply::text(404, "not found\n");
}

}  // namespace qn::peer
