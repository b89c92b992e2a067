/*
 * Delivers named notifications to registered handlers. Observers are shared records kept under one
 * mutex, with ids counting up from 1. post copies out the observers whose name matches and calls
 * them after releasing the lock, in registration order. The main-thread forms post at once when
 * already on the main thread; otherwise they pass a shared copy of the notification to
 * runOnMainThread.
 */
#include "platform/NotificationCenter.h"

#include <algorithm>

#include "platform/RunLoop.h"

namespace qn {

NotificationCenter& NotificationCenter::defaultCenter() {
  // Built on first use, and C++ makes this initialization thread-safe.
  static NotificationCenter center;
  return center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(std::string name, Handler handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  observer->id = nextId_++;
  observers_.push_back(observer);
  return observer->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [id](const auto& o) { return o->id == id; });
  if (it == observers_.end()) return;
  (*it)->alive = false;
  observers_.erase(it);
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : observers_)
      if (o->name == n.name) targets.push_back(o);
  }
  // Handlers run without the lock so that they may post or (un)register themselves.
  for (const auto& o : targets)
    if (o->alive) o->handler(n);
}

void NotificationCenter::post(std::string name, std::any object, Dictionary userInfo) {
  post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::postOnMainThread(Notification n, bool waitUntilDone) {
  if (isMainThread()) {
    post(n);
    return;
  }
  auto shared = std::make_shared<Notification>(std::move(n));
  runOnMainThread([this, shared] { post(*shared); }, waitUntilDone);
}

void NotificationCenter::postOnMainThread(std::string name, std::any object, Dictionary userInfo,
                                          bool waitUntilDone) {
  postOnMainThread(Notification{std::move(name), std::move(object), std::move(userInfo)},
                   waitUntilDone);
}

}  // namespace qn
