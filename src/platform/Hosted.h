#pragma once
// The slot behind a shared instance that the application host owns. An accessor such as
// HttpEngine::shared() returns what is installed here; the host installs each of its parts
// for exactly its own lifetime, so the next host (the next test, say) starts from fresh ones.
//
// What outlives what: the host installs a part once it is built and takes it out only after
// everything that could reach it has stopped (queues joined, the delegate gone). Reaching a
// part while none is installed is a programming error and aborts, naming the part: nothing
// is made behind the caller's back.
#include <atomic>

namespace qn {

[[noreturn]] void abortNotHosted(const char* part);
[[noreturn]] void abortHostedTwice(const char* part);

template <class T>
class Hosted {
 public:
  // Installs `part`; `name` is what an abort calls it. One at a time.
  Hosted(T& part, const char* name) {
    T* none = nullptr;
    if (!slot().compare_exchange_strong(none, &part)) abortHostedTwice(name);
  }
  ~Hosted() { slot().store(nullptr); }
  Hosted(const Hosted&) = delete;
  Hosted& operator=(const Hosted&) = delete;

  // The installed part; aborts naming `name` when there is none.
  static T& get(const char* name) {
    T* part = slot().load();
    if (!part) abortNotHosted(name);
    return *part;
  }

 private:
  static std::atomic<T*>& slot() {
    static std::atomic<T*> installed{nullptr};
    return installed;
  }
};

}  // namespace qn
