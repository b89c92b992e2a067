/*
 * Turns one batch lookup into a blocking queue operation. main posts startRequest to the main
 * thread, then waits on the condition variable, waking every 100 ms to check for cancellation,
 * until finish clears commaIds_. Replies arrive on the main thread. A success queues the friend
 * update; a failure gets one more request before the network's failure handler runs. Every exit
 * path calls finish, and the weak alive token stops any use of the network once it is gone.
 */
#include "Social/TwitterFriendsFetchOperation.h"

#include "Social/TwitterNetwork.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {
constexpr int kMaxRetries = 1;
constexpr auto kCancelCheck = std::chrono::milliseconds(100);
}  // namespace

TwitterFriendsFetchOperation::TwitterFriendsFetchOperation(TwitterNetwork& network,
                                                           std::string commaIds)
    : network_(network), networkAlive_(network.aliveToken()), commaIds_(std::move(commaIds)) {}

std::optional<std::string> TwitterFriendsFetchOperation::commaIds() const {
  std::lock_guard lock(mutex_);
  return commaIds_;
}

void TwitterFriendsFetchOperation::main() {
  // The callbacks hold a shared pointer, so the operation stays alive for a reply that arrives
  // after the queue's wait has ended.
  auto self = std::static_pointer_cast<TwitterFriendsFetchOperation>(shared_from_this());
  runOnMainThread([self] { self->startRequest(); });
  std::unique_lock lock(mutex_);
  // A cancelled batch lets the queue go on; its late reply is dropped by finish().
  while (commaIds_ && !isCancelled()) finished_.wait_for(lock, kCancelCheck);
}

void TwitterFriendsFetchOperation::startRequest() {
  QN_CHECK_MAIN_THREAD();
  if (isCancelled() || networkAlive_.expired()) {
    finish();
    return;
  }
  const auto ids = commaIds();
  // No ids means finish has already run, so nothing more is sent.
  if (!ids) return;
  log("Fetching more Twitter friends");
  auto self = std::static_pointer_cast<TwitterFriendsFetchOperation>(shared_from_this());
  network_.twitter().fetch(
      "GET", "1.1/users/lookup.json?user_id=" + oauth::percentEncode(*ids), {},
      [self](int status, const std::string& body) { self->fetchFriendshipsTicket(status, body); },
      [self](const SocialError& error) { self->sendTicketDidFailWithError(error, std::nullopt); });
}

void TwitterFriendsFetchOperation::fetchFriendshipsTicket(int status, const std::string& data) {
  if (isCancelled() || networkAlive_.expired()) {
    finish();
    return;
  }
  auto users = SocialNetwork::arrayFromJSONData(data);
  if (status / 100 != 2 || !users) {
    sendTicketDidFailWithError(std::nullopt, data);
    return;
  }
  network_.updateFriendsWithContacts(TwitterNetwork::friendsFromLookup(*users));
  finish();
}

void TwitterFriendsFetchOperation::sendTicketDidFailWithError(
    const std::optional<SocialError>& error, const std::optional<std::string>& data) {
  if (networkAlive_.expired()) {
    finish();
    return;
  }
  // With kMaxRetries at 1, the first failure sends the request again and the second one reports to
  // the network.
  if (retry_ < kMaxRetries) {
    log("Retrying Twitter fetch because of error: {}",
        error ? error->localizedDescription : std::string("the reply was refused"));
    ++retry_;
    startRequest();
    return;
  }
  network_.sendTicketDidFailWithError(error, data);
  finish();
}

void TwitterFriendsFetchOperation::finish() {
  {
    std::lock_guard lock(mutex_);
    commaIds_.reset();
  }
  finished_.notify_all();
}

}  // namespace qn
