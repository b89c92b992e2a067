#pragma once
// The synchronous request: runs on the calling thread until the reply, a failure, an idle
// time-out or a cancel. A streamed body pauses the transfer while its source has nothing and
// resumes when the source's producer calls the Waker (from any thread) or a tick passes.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/http/HttpTypes.h"

namespace qn::http {

struct PerformOptions {
  // Called on the calling thread once the transfer is set up, with its Waker.
  std::function<void(std::shared_ptr<Waker>)> onStart;
  // Called on the calling thread about every `tickEvery` while the transfer runs.
  std::function<void()> tick;
  std::chrono::milliseconds tickEvery = std::chrono::seconds(1);
  // Set from any thread to end the request; reported as HttpError::Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Called on the calling thread once the final reply's head is complete, before its body.
  std::function<void(const HttpResult& head)> onHead;
};

HttpResult perform(HttpRequest request, const PerformOptions& options = {});

// While one lives, the requests this thread performs keep their connections open for its
// next ones: a request to the same origin then goes out at once instead of after a new TCP
// and TLS handshake (tens of milliseconds, most of it loading the CA bundle). Only for
// idempotent reads: when the server closes a kept connection without a reply, libcurl sends
// the request once more on a new one. Without one, every request has a connection of its own.
class KeepConnections {
 public:
  KeepConnections();
  ~KeepConnections();
  KeepConnections(const KeepConnections&) = delete;
  KeepConnections& operator=(const KeepConnections&) = delete;

 private:
  bool before_;
};

}  // namespace qn::http
