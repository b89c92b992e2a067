/*
 * An in-memory request body for HTTP tests, shared under one mutex: a producer thread appends and
 * later calls finish or failNow, while the transfer's read hands out only bytes not yet sent. Read
 * gives kPause when it has caught up with an unfinished body, 0 once finished and drained, and
 * kAbort after failNow; rewind replays from the first byte.
 */
#pragma once
#include <algorithm>
#include <mutex>
#include <string>

#include "platform/http/HttpTypes.h"

namespace qn::test {

// A growing byte buffer: a producer appends from its thread, the transfer reads what is new.
class GrowingBody : public http::BodySource {
 public:
  void append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    data_ += bytes;
  }
  void finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  void failNow() {
    std::lock_guard lock(mutex_);
    failed_ = true;
  }
  long read(std::span<char> out) override {
    std::lock_guard lock(mutex_);
    if (failed_) return kAbort;
    std::size_t n = std::min(out.size(), data_.size() - sent_);
    if (n == 0) return done_ ? 0 : kPause;
    std::copy_n(data_.data() + sent_, n, out.data());
    sent_ += n;
    return static_cast<long>(n);
  }
  bool rewind() override {
    std::lock_guard lock(mutex_);
    sent_ = 0;
    return true;
  }

 private:
  std::mutex mutex_;
  std::string data_;
  std::size_t sent_ = 0;
  bool done_ = false, failed_ = false;
};

}  // namespace qn::test
