/*
 * Runs asynchronous requests on one engine thread around a single libcurl multi handle. start()
 * and cancel() only queue a command under the mutex and wake the multi handle. The thread takes
 * the whole queue, drives every transfer, reports finished ones, ends those past their idle
 * deadline and then polls until the nearest deadline, at most one second. Every delegate callback
 * is posted to the main loop through toMain, tied to alive_, so none runs once the engine is gone.
 */
#include "platform/http/HttpEngine.h"

#include <algorithm>
#include <chrono>

#include "platform/Hosted.h"
#include "platform/RunLoop.h"
#include "platform/http/Transfer.h"

namespace qn::http {

namespace {
// Hands `task` to the main thread. It is dropped without a main loop (process shutting down),
// and when the engine is gone by the time it would run: nothing calls back after the engine's
// owner let go of it.
void toMain(const std::shared_ptr<const bool>& engineAlive, RunLoop::Task task) {
  if (!RunLoop::hasMain()) return;
  // The task holds only a weak pointer: once the engine and its alive_ are destroyed, lock()
  // yields null and the task does nothing.
  RunLoop::main().post([alive = std::weak_ptr(engineAlive), task = std::move(task)] {
    if (alive.lock()) task();
  });
}
}  // namespace

struct HttpEngine::Multi {
  MultiHandle handle;
};

struct HttpEngine::Active {
  std::unique_ptr<Transfer> transfer;
  std::shared_ptr<HttpDelegate> delegate;
};

HttpEngine::HttpEngine() {
  ensureCurlInitialized();
  // The multi handle exists before the thread starts, because run() uses it at once.
  multi_ = std::make_unique<Multi>(Multi{MultiHandle(curl_multi_init())});
  thread_ = std::thread([this] { run(); });
}

// stop_ is set under the mutex that run() checks; the wake-up breaks the poll so join() need not
// wait out its timeout. Transfers still active are detached only after the join and get no
// callback.
HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  curl_multi_wakeup(multi_->handle.get());
  thread_.join();
  for (auto& [id, active] : active_)
    curl_multi_remove_handle(multi_->handle.get(), active->transfer->easy());
}

HttpEngine& HttpEngine::shared() {
  return Hosted<HttpEngine>::get("HttpEngine::shared");
}

HttpEngine::Id HttpEngine::start(HttpRequest request, HttpDelegate delegate) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and increase. A cancel queued after this start is handled after it, because
    // the queue keeps order.
    id = nextId_++;
    commands_.push_back(
        StartCommand{id, std::move(request), std::make_shared<HttpDelegate>(std::move(delegate))});
  }
  // Without the wake-up the command would wait until the poll times out, up to a second.
  curl_multi_wakeup(multi_->handle.get());
  return id;
}

void HttpEngine::cancel(Id id) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(CancelCommand{id});
  }
  curl_multi_wakeup(multi_->handle.get());
}

void HttpEngine::run() {
  for (;;) {
    std::deque<Command> commands;
    {
      std::lock_guard lock(mutex_);
      // Commands still queued when stop_ is seen are dropped.
      if (stop_) return;
      // Swapping takes the whole queue at once, so commands are handled without holding the mutex.
      commands.swap(commands_);
    }
    for (auto& command : commands) handle(command);

    int running = 0;
    curl_multi_perform(multi_->handle.get(), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_->handle.get(), &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
      auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& entry) {
        return entry.second->transfer.get() == transfer;
      });
      // A done message whose transfer is not among the active ones is skipped.
      if (it != active_.end()) end(it->first, std::nullopt, msg->data.result);
    }

    auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::steady_clock::duration(std::chrono::seconds(1));
    std::vector<Id> idle;
    // The wait shrinks to the nearest deadline: one 300 ms away gives a 300 ms poll.
    for (const auto& [id, active] : active_) {
      auto deadline = active->transfer->idleDeadline();
      if (now >= deadline)
        idle.push_back(id);
      else
        wait = std::min(wait, deadline - now);
    }
    // Ended after the scan, since end() removes entries from active_.
    for (Id id : idle) end(id, HttpError::IdleTimeout);
    // At least 1 ms: a deadline 0.4 ms away casts to 0 and becomes 1.
    int waitMs = static_cast<int>(std::max<long long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
    curl_multi_poll(multi_->handle.get(), nullptr, 0, waitMs, nullptr);
  }
}

void HttpEngine::handle(Command& command) {
  if (auto* start = std::get_if<StartCommand>(&command)) {
    begin(*start);
  } else if (active_.count(std::get<CancelCommand>(command).id)) {
    end(std::get<CancelCommand>(command).id, HttpError::Cancelled);
  }
}

// A streamed body is refused as InvalidRequest, and a request that fails prepare() is reported
// through failed. Neither is added to active_.
void HttpEngine::begin(StartCommand& command) {
  auto active = std::make_unique<Active>();
  active->delegate = command.delegate;
  bool streamed = command.request.stream != nullptr;
  active->transfer = std::make_unique<Transfer>(std::move(command.request));
  Transfer& transfer = *active->transfer;
  auto delegate = active->delegate;
  if (streamed || !transfer.prepare()) {
    if (streamed) transfer.fail(HttpError::InvalidRequest);
    toMain(alive_, [delegate, result = transfer.result()] {
      if (delegate->failed) delegate->failed(result);
    });
    return;
  }
  // Only status, status text and headers are copied for the main thread.
  if (delegate->receivedHead)
    transfer.onHead = [this, delegate](const HttpResult& head) {
      HttpResult copy;
      copy.status = head.status;
      copy.statusText = head.statusText;
      copy.headers = head.headers;
      toMain(alive_, [delegate, copy = std::move(copy)] { delegate->receivedHead(copy); });
    };
  if (delegate->receivedData)
    transfer.onData = [this, delegate](std::string_view chunk) {
      toMain(alive_, [delegate, data = std::string(chunk)] { delegate->receivedData(data); });
    };
  curl_multi_add_handle(multi_->handle.get(), transfer.easy());
  active_.emplace(command.id, std::move(active));
}

// Callers pass only ids present in active_. The transfer leaves the multi handle before its result
// is settled.
void HttpEngine::end(Id id, std::optional<HttpError> error, int curlCode) {
  auto node = active_.extract(id);
  auto& active = node.mapped();
  curl_multi_remove_handle(multi_->handle.get(), active->transfer->easy());
  if (error)
    active->transfer->fail(*error);
  else
    active->transfer->complete(static_cast<CURLcode>(curlCode));
  // Every earlier head and data callback was posted before this one, so it comes last.
  toMain(alive_, [delegate = active->delegate, result = std::move(active->transfer->result())] {
    // A missing callback means the result is dropped.
    if (result.ok()) {
      if (delegate->finished) delegate->finished(result);
    } else if (delegate->failed) {
      delegate->failed(result);
    }
  });
}

}  // namespace qn::http
