#pragma once
// What an HTTP request asks for and what came back. Shared by the synchronous call on the
// caller's thread (perform) and the asynchronous engine (HttpEngine).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qn::http {

// Header names compare without regard to case, as HTTP defines them.
struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};
using HeaderMap = std::map<std::string, std::string, CaseInsensitiveLess>;

// A request body produced while it is being sent (a recording streamed as it grows).
// Called on the transfer thread only.
class BodySource {
 public:
  static constexpr long kPause = -1;  // nothing new yet: the transfer waits for a wake-up
  static constexpr long kAbort = -2;  // the body failed: the request ends without a reply
  virtual ~BodySource() = default;
  // Copies up to out.size() bytes; >0 bytes written, 0 at the end, kPause or kAbort.
  virtual long read(std::span<char> out) = 0;
  // The transport restarts the body; the next read starts at byte 0. False when impossible.
  virtual bool rewind() = 0;
};

// Wakes a transfer paused on its BodySource. Safe from any thread; never blocks the caller.
class Waker {
 public:
  virtual ~Waker() = default;
  virtual void wake() = 0;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderMap headers;                   // CR or LF inside a name or value rejects the request
  std::optional<std::string> body;     // in memory (form POST)
  std::shared_ptr<BodySource> stream;  // chunked body of unknown length
  // Basic credentials; sent only to the configured API origin over https (see Origin.h).
  std::optional<std::pair<std::string, std::string>> basicAuth;
  // No byte moved either way for this long ends the request.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
  std::optional<std::chrono::milliseconds> totalTimeout;
  bool acceptCompressed = true;
  bool useCookies = true;
  std::size_t maxReplyBytes = 16u << 20;
  // Only connect (TCP, and TLS with its certificate check): whether the server can be
  // reached, without asking it anything.
  bool connectOnly = false;
};

enum class HttpError {
  None,
  Transport,    // connection, TLS or protocol failure; no complete reply
  IdleTimeout,  // nothing moved for idleTimeout
  Cancelled,
  ReplyTooLarge,   // more than maxReplyBytes
  InvalidRequest,  // malformed URL or header, or a body the transport cannot send
};

// Why a server's certificate was refused.
enum class CertificateProblem {
  None,
  UnknownIssuer,  // no trusted authority vouches for it
  Expired,
  NotYetValid,
  OtherHost,  // valid, but for another host name or address
  Other,
};

struct HttpResult {
  int status = 0;  // of the last status line seen; 0 when none came
  std::string statusText;
  HeaderMap headers;  // of the final reply
  std::string body;
  std::int64_t declaredLength = -1;
  HttpError error = HttpError::None;
  int curlCode = 0;
  int osError = 0;        // errno of the failed connect, 0 when none
  std::string errorText;  // never holds credentials
  CertificateProblem certificateProblem = CertificateProblem::None;

  bool ok() const { return error == HttpError::None; }
  bool cancelled() const { return error == HttpError::Cancelled; }
};

std::string describe(HttpError error);
std::string describe(CertificateProblem problem);

}  // namespace qn::http
