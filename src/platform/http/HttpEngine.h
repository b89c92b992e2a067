#pragma once
// Asynchronous requests. One engine thread drives every transfer; the delegate's callbacks
// run on the main thread in order: the reply's head, its body chunks, then exactly one of
// finished (a reply came) or failed (no reply: transport, time-out, cancel). A callback still
// waiting in the main loop when the engine goes is dropped.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/http/HttpTypes.h"

namespace qn::http {

struct HttpDelegate {
  std::function<void(const HttpResult& head)> receivedHead;  // status, status text, headers
  std::function<void(std::string_view chunk)> receivedData;  // when set, body is not kept
  std::function<void(const HttpResult&)> finished;
  std::function<void(const HttpResult&)> failed;
};

class HttpEngine {
 public:
  using Id = std::uint64_t;

  HttpEngine();
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // The application host's engine.
  static HttpEngine& shared();

  // Any thread. Streamed bodies are not taken here (they go through perform()).
  Id start(HttpRequest request, HttpDelegate delegate);
  // Any thread. A request still running fails with HttpError::Cancelled; one that already
  // ended is left alone.
  void cancel(Id id);

 private:
  struct Active;
  struct Multi;  // libcurl's multi handle, kept out of this header
  struct StartCommand {
    Id id;
    HttpRequest request;
    std::shared_ptr<HttpDelegate> delegate;
  };
  struct CancelCommand {
    Id id;
  };
  using Command = std::variant<StartCommand, CancelCommand>;

  void run();
  void handle(Command& command);
  void begin(StartCommand& command);
  // `curlCode` is the transfer's result when no `error` ended it (0: done).
  void end(Id id, std::optional<HttpError> error, int curlCode = 0);

  std::unique_ptr<Multi> multi_;
  std::mutex mutex_;
  std::deque<Command> commands_;
  bool stop_ = false;
  Id nextId_ = 1;
  std::map<Id, std::unique_ptr<Active>> active_;  // engine thread only
  std::thread thread_;
  // Callbacks posted to the main loop run only while this lives.
  std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace qn::http
