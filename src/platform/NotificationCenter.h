#pragma once
// Named notifications: components call downward and announce upward. A post reaches its
// observers on the posting thread; the main-thread forms hand it to the main thread first.
#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn {

struct Notification {
  std::string name;
  std::any object;  // the sender's object, empty for none
  Dictionary userInfo;

  template <class T>
  const T* objectAs() const {
    return std::any_cast<T>(&object);
  }
  const Value* info(std::string_view key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : &it->second;
  }
};

class NotificationCenter {
 public:
  using ObserverId = std::uint64_t;
  using Handler = std::function<void(const Notification&)>;

  static NotificationCenter& defaultCenter();

  ObserverId addObserver(std::string name, Handler handler);
  // Once this returns on the observer's own thread, its handler is not entered again.
  void removeObserver(ObserverId id);

  // On the caller's thread, in registration order.
  void post(const Notification& n);
  void post(std::string name, std::any object = {}, Dictionary userInfo = {});

  // The main-thread posting forms: at once on the main thread; from another thread handed
  // to the main thread, waiting for delivery when `waitUntilDone`.
  void postOnMainThread(Notification n, bool waitUntilDone = false);
  void postOnMainThread(std::string name, std::any object = {}, Dictionary userInfo = {},
                        bool waitUntilDone = false);

 private:
  struct Observer {
    ObserverId id;
    std::string name;
    Handler handler;
    std::atomic<bool> alive{true};
  };
  std::mutex mutex_;
  std::vector<std::shared_ptr<Observer>> observers_;
  ObserverId nextId_ = 1;
};

// Removes its observers when destroyed: screens and long-lived objects hold one.
class ObserverSet {
 public:
  explicit ObserverSet(NotificationCenter& center = NotificationCenter::defaultCenter())
      : center_(center) {}
  ~ObserverSet() { clear(); }
  ObserverSet(const ObserverSet&) = delete;
  ObserverSet& operator=(const ObserverSet&) = delete;

  void add(std::string name, NotificationCenter::Handler handler) {
    ids_.push_back(center_.addObserver(std::move(name), std::move(handler)));
  }
  void clear() {
    for (auto id : ids_) center_.removeObserver(id);
    ids_.clear();
  }

 private:
  NotificationCenter& center_;
  std::vector<NotificationCenter::ObserverId> ids_;
};

}  // namespace qn
