#pragma once
// Scripted misbehaviour per path, for tests: a status instead of the endpoint's answer, a
// delay before answering, a dropped connection, a reply cut off in the middle of its body or
// trickled out byte by byte (the endpoint's body or one given), or a reply lost after the
// endpoint did its work.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Exchange.h"

namespace qn::peer {

struct Fault {
  std::optional<PeerReply> reply;      // answer this instead of the endpoint
  std::chrono::milliseconds delay{0};  // wait this long before answering
  bool dropConnection = false;         // close without any reply
  bool closeMidBody = false;           // declare the full body, send half, close
  bool dropReply = false;              // let the endpoint act (store, mark), then close unanswered
  std::chrono::milliseconds trickle{0};  // send the reply body one byte at a time, this far apart
  std::optional<std::string> body;       // the endpoint acts; its reply carries this body instead
  // Close the connection, without a reply, once this many request body bytes have come.
  std::optional<std::size_t> dropAfterRequestBytes;

  static Fault status(int code, std::string body = {});
  static Fault drop();
  static Fault dropDuringRequestBody(std::size_t afterBytes);
  static Fault delayed(std::chrono::milliseconds delay);
  static Fault loseReply();
  static Fault trickled(std::chrono::milliseconds perByte);
  // The endpoint acts and its status and headers go out; then `body` trickles.
  static Fault trickledBody(std::string body, std::chrono::milliseconds perByte);
};

class Faults {
 public:
  // Queues `fault` for the next request to `path` (relative to the service prefix, or an
  // absolute path); queued faults are used once each, in order.
  void push(std::string_view path, Fault fault);
  // Applies `fault` to every request to `path` once the queue is empty, until cleared.
  void setStanding(std::string_view path, Fault fault);
  std::optional<Fault> take(const std::string& absolutePath);
  void clear();

 private:
  static std::string key(std::string_view path);
  std::mutex mutex_;
  std::map<std::string, std::deque<Fault>, std::less<>> queued_;
  std::map<std::string, Fault, std::less<>> standing_;
};

}  // namespace qn::peer
