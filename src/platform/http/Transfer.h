#pragma once
// One request on one easy handle: options from an HttpRequest, the reply gathered by
// libcurl's callbacks, and the bookkeeping both drivers (perform, HttpEngine) need. Used on
// the transfer thread only.
#include <chrono>
#include <functional>

#include "platform/http/Curl.h"
#include "platform/http/HttpTypes.h"

namespace qn::http {

// Reads one line of a reply's head into `result`: a status line starts a new head (a 1xx, or
// the reply after a challenge), a "Name: value" line adds a header (repeats join with ", ").
// Answers true at the blank line that ends a final (2xx and above) head.
bool readReplyHeaderLine(std::string_view line, HttpResult& result);

class Transfer {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  explicit Transfer(HttpRequest request);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Sets the handle up; false (with the error in result()) when the request is malformed.
  bool prepare();
  // The transfer ended with `code` (from CURLMSG_DONE).
  void complete(CURLcode code);
  // Ends the transfer from outside (idle time-out, cancel) before libcurl did.
  void fail(HttpError error);
  // The moment after which the transfer counts as idle.
  SteadyTime idleDeadline() const { return lastActivity_ + request_.idleTimeout; }

  CURL* easy() const { return easy_.get(); }
  const HttpRequest& request() const { return request_; }
  HttpResult& result() { return result_; }
  bool paused() const { return paused_; }
  void resume();

  // Optional: the final reply's head once it is complete, and body chunks as they come
  // (a body handed to onData is not kept in the result).
  std::function<void(const HttpResult& head)> onHead;
  std::function<void(std::string_view chunk)> onData;

 private:
  static size_t headerCallback(char* data, size_t size, size_t count, void* self);
  static size_t writeCallback(char* data, size_t size, size_t count, void* self);
  static size_t readCallback(char* data, size_t size, size_t count, void* self);
  static int seekCallback(void* self, curl_off_t offset, int origin);
  static CURLcode sslContextCallback(CURL*, void* sslCtx, void* self);
  void touch() { lastActivity_ = std::chrono::steady_clock::now(); }
  bool setBody();

  HttpRequest request_;
  HttpResult result_;
  EasyHandle easy_;
  curl_slist* headerList_ = nullptr;
  std::string caFile_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  std::size_t bodyOffset_ = 0;  // of an in-memory body sent by the read callback
  bool paused_ = false;
  bool sawCookie_ = false;
  SteadyTime lastActivity_;
};

}  // namespace qn::http
