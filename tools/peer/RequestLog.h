#pragma once
// What reached the peer: each request's method, path, query, headers (secrets redacted),
// and its body as the pieces arrived, with their times. Tests read it and wait on it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/HttpTypes.h"

namespace qn::peer {

struct BodyPiece {
  std::size_t bytes = 0;
  std::chrono::steady_clock::time_point at;
};

struct LoggedRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> query;
  http::HeaderMap headers;              // Authorization and Cookie values replaced by "<redacted>"
  std::optional<std::string> authUser;  // the Basic user name, when credentials came
  bool tls = false;
  int port = 0;
  std::chrono::steady_clock::time_point arrived;
  std::vector<BodyPiece> pieces;
  std::size_t bodyBytes = 0;
  std::optional<std::chrono::steady_clock::time_point> bodyEnded;
  int status = 0;  // of the reply; 0 while none was given (or the connection was dropped)
  std::optional<std::chrono::steady_clock::time_point> answered;  // the reply was queued
  bool finished = false;  // the exchange is over (answered, dropped or aborted)
};

class RequestLog {
 public:
  std::size_t add(LoggedRequest entry);
  void update(std::size_t index, const std::function<void(LoggedRequest&)>& change);
  std::vector<LoggedRequest> entries() const;
  // Entries whose path ends with `suffix`.
  std::vector<LoggedRequest> forPath(std::string_view suffix) const;
  void clear();
  // Waits (real time) until `done(entries)` holds; false on time-out.
  bool waitFor(const std::function<bool(const std::vector<LoggedRequest>&)>& done,
               std::chrono::milliseconds timeout);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LoggedRequest> entries_;
  std::size_t cleared_ = 0;  // indices handed out before the last clear() are ignored
};

}  // namespace qn::peer
