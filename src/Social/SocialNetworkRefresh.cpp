// The friend refresh and the network's serial queue. The queue tells the main thread each
// time an operation leaves it; there, and only there, a queue found empty ends the refresh.
// A dropped queue (cancelRefresh) is forgotten: its late reports are ignored.
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNOperationQueue.h"
#include "Social/SocialNetwork.h"
#include "Social/SocialNetworkOperations.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

struct SocialNetwork::QueueState {
  explicit QueueState(const std::string& name) : queue(name + " friends", 1) {}
  QNOperationQueue queue;
  bool holdsOperations = false;  // main thread only
};

QNOperationQueue& SocialNetwork::opQueue() {
  if (!queue_) {
    queue_ = std::make_shared<QueueState>(name());
    std::weak_ptr<QueueState> weak = queue_;
    queue_->queue.setOperationFinishedHandler([this, weak] {
      runOnMainThread([this, weak] {
        // The network owns the state: while it can be locked, `this` is alive.
        if (auto state = weak.lock(); state && state == queue_) queueChanged();
      });
    });
  }
  return queue_->queue;
}

void SocialNetwork::queueOperation(std::shared_ptr<Operation> operation) {
  if (!isMainThread()) {
    runOnMainThread([this, operation] { queueOperation(operation); });
    return;
  }
  auto& queue = opQueue();
  queue_->holdsOperations = true;
  UserDefaults::standard().removeObjectForKey(lastRefreshKey());
  queue.addOperation(std::move(operation));
}

void SocialNetwork::queueChanged() {
  if (!queue_->holdsOperations || queue_->queue.operationCount() > 0) return;
  queue_->holdsOperations = false;
  UserDefaults::standard().setObject(lastRefreshKey(),
                                     Value(Date::fromSysTime(Clock::shared().wallNow())));
  isRefreshing_ = false;
  initialRefresh_ = false;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkRefreshFinished), this);
  log("Refresh of {} complete", name());
}

void SocialNetwork::updateFriendsWithContacts(std::vector<ContactResolution> contacts) {
  auto update = std::make_shared<SocialNetworkFriendsUpdateOperation>(std::move(contacts));
  update->setQueuePriority(QueuePriority::High);
  queueOperation(std::move(update));
}

void SocialNetwork::refresh() {
  if (!isMainThread()) {
    runOnMainThread([this] { refresh(); });
    return;
  }
  if (isRefreshing_) return;
  isRefreshing_ = true;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkRefreshStarted), this);
  if (isSessionValid()) {
    log("Refreshing {} friends", name());
    sendFetchFriendsRequest();
  } else {
    if (queue_) queue_->queue.cancelAllOperations();
    log("Removing {} friends", name());
    queueOperation(
        std::make_shared<SocialNetworkFriendsClearOperation>(name(), externalIDPrefix()));
  }
}

bool SocialNetwork::shouldRefresh() const {
  return NetworkClient::isOnline() && !UserDefaults::standard().objectForKey(lastRefreshKey()) &&
         isSessionValid() && !isRefreshing_;
}

void SocialNetwork::cancelRefresh() {
  QN_CHECK_MAIN_THREAD();
  if (!isRefreshing_) return;
  isRefreshing_ = false;
  if (queue_) {
    queue_->queue.cancelAllOperations();
    // Its worker may be inside a save that waits for this (main) thread, so the dropped
    // queue is not joined here; it is let go once it has run dry.
    std::erase_if(retired_, [](const auto& q) { return q->queue.operationCount() == 0; });
    retired_.push_back(std::move(queue_));
  }
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkRefreshFinished), this);
}

void SocialNetwork::waitForOperationsToFinishInBackground() {
  if (queue_) queue_->queue.waitForOperationsToFinishInBackground();
}

}  // namespace qn
