#include "platform/http/HttpClient.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/Config.h"
#include "platform/http/Curl.h"
#include "platform/http/Transfer.h"

namespace qn::http {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Wakes the multi handle of one perform(). It may outlive the call: after detach()
// waking does nothing. A producer only tries the lock, so it never waits on the network.
class MultiWaker : public Waker {
 public:
  explicit MultiWaker(CURLM* multi) : multi_(multi) {}
  void wake() override {
    nudged_ = true;
    std::unique_lock lock(mutex_, std::try_to_lock);
    // Busy means another wake is under way (it wakes the loop) or the call is ending.
    if (lock.owns_lock() && multi_) curl_multi_wakeup(multi_);
  }
  bool takeNudge() { return nudged_.exchange(false); }
  void detach() {
    std::lock_guard lock(mutex_);
    multi_ = nullptr;
  }

 private:
  std::atomic<bool> nudged_{false};
  std::mutex mutex_;
  CURLM* multi_;
};

thread_local bool keepingConnections = false;

// The calling thread's kept connections. A changed extra CA starts afresh, so no connection
// verified under the old one is used again.
CURLM* threadMulti() {
  struct Connections {
    MultiHandle multi;
    std::string caFile;
  };
  thread_local Connections connections;
  std::string caFile = Config::shared().get("ca_file");
  if (!connections.multi || connections.caFile != caFile) {
    connections.multi.reset(curl_multi_init());
    connections.caFile = std::move(caFile);
  }
  return connections.multi.get();
}

}  // namespace

KeepConnections::KeepConnections() : before_(std::exchange(keepingConnections, true)) {}

KeepConnections::~KeepConnections() {
  keepingConnections = before_;
}

HttpResult perform(HttpRequest request, const PerformOptions& options) {
  Transfer transfer(std::move(request));
  transfer.onHead = options.onHead;
  if (!transfer.prepare()) return std::move(transfer.result());
  MultiHandle own;
  if (!keepingConnections) own.reset(curl_multi_init());
  CURLM* multi = keepingConnections ? threadMulti() : own.get();
  curl_multi_add_handle(multi, transfer.easy());
  auto waker = std::make_shared<MultiWaker>(multi);
  if (options.onStart) options.onStart(waker);

  auto nextTick = steady_clock::now() + options.tickEvery;
  bool done = false;
  while (!done) {
    int running = 0;
    curl_multi_perform(multi, &running);
    if (!running) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE) transfer.complete(msg->data.result);
      break;
    }
    auto now = steady_clock::now();
    auto wait = std::min({nextTick - now, transfer.idleDeadline() - now,
                          steady_clock::duration(std::chrono::seconds(1))});
    int waitMs = static_cast<int>(
        std::max<long long>(1, std::chrono::duration_cast<milliseconds>(wait).count()));
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);

    now = steady_clock::now();
    if (options.cancel && options.cancel->load()) {
      transfer.fail(HttpError::Cancelled);
      done = true;
    } else if (now >= transfer.idleDeadline()) {
      transfer.fail(HttpError::IdleTimeout);
      done = true;
    }
    bool ticked = now >= nextTick;
    if (ticked) {
      nextTick = now + options.tickEvery;
      if (options.tick && !done) options.tick();
    }
    // A tick also retries a paused body, in case a producer wrote without waking us.
    if (!done && transfer.paused() && (waker->takeNudge() || ticked)) transfer.resume();
  }
  waker->detach();
  curl_multi_remove_handle(multi, transfer.easy());
  return std::move(transfer.result());
}

}  // namespace qn::http
