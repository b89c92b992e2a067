// The shared instances, the credential headers, the class operations the application calls
// at activation, termination and URL opening, and the JSON readers.
#include "Social/SocialNetwork.h"

#include <fmt/format.h>

#include "Classes/QNOperationQueue.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
// Installed on the main thread by the process's owner; read on the main thread and by
// server operations building their headers.
std::mutex networksMutex;
// Own the installed instances; facebook() and twitter() hand out raw pointers read under the
// mutex.
std::shared_ptr<SocialNetwork> facebookNetwork, twitterNetwork;
}  // namespace

// The background hook is added only where the operation queue supports background work.
SocialNetwork::SocialNetwork() {
  if (QNOperationQueue::isBackgroundSupported())
    observers_.add(std::string(kApplicationDidEnterBackgroundNotification),
                   [this](const Notification&) { waitForOperationsToFinishInBackground(); });
}

// Observers are cleared before the queue is released, so no background notification runs its
// handler while the queue is being torn down.
SocialNetwork::~SocialNetwork() {
  observers_.clear();
  queue_.reset();
}

SocialNetwork* SocialNetwork::facebook() {
  std::lock_guard lock(networksMutex);
  return facebookNetwork.get();
}

SocialNetwork* SocialNetwork::twitter() {
  std::lock_guard lock(networksMutex);
  return twitterNetwork.get();
}

// The old instances are moved into locals so their destructors run after the lock is released. A
// destructor that reached facebook() or twitter() while the lock was held would block on the
// non-recursive mutex.
void SocialNetwork::setNetworks(std::shared_ptr<SocialNetwork> facebook,
                                std::shared_ptr<SocialNetwork> twitter) {
  std::shared_ptr<SocialNetwork> oldFacebook, oldTwitter;
  {
    std::lock_guard lock(networksMutex);
    oldFacebook = std::exchange(facebookNetwork, std::move(facebook));
    oldTwitter = std::exchange(twitterNetwork, std::move(twitter));
  }
  // The replaced networks end here, outside the lock.
}

// A missing network, or one without a valid login, adds nothing. The header name comes from
// name(), so "Facebook" gives the header ending in "-Auth-Facebook".
void SocialNetwork::addAuthenticationForNetwork(const SocialNetwork* network,
                                                std::map<std::string, std::string>& headers) {
  if (network && network->isSessionValid())
    headers[fmt::format("X-Quarnel-Auth-{}", network->name())] =
        network->authenticationParameters();
}

std::map<std::string, std::string> SocialNetwork::authenticationHeaders() {
  std::map<std::string, std::string> headers;
  addAuthenticationForNetwork(facebook(), headers);
  addAuthenticationForNetwork(twitter(), headers);
  return headers;
}

// When called off the main thread, it re-posts itself there and returns at once, so
// checkCredentials always runs on the main thread.
void SocialNetwork::checkAllForValidCredentials() {
  if (!isMainThread()) {
    runOnMainThread([] { checkAllForValidCredentials(); });
    return;
  }
  for (SocialNetwork* network : {facebook(), twitter()})
    if (network) network->checkCredentials();
}

// Only Facebook's activation runs, and it runs before the refresh checks, so a restored session
// can already be in place when Facebook's refresh starts.
void SocialNetwork::wakeup() {
  if (auto* network = facebook()) network->activate();
  for (SocialNetwork* network : {facebook(), twitter()})
    if (network && network->shouldRefresh()) network->refresh();
}

void SocialNetwork::standby() {
  if (auto* network = facebook()) network->deactivate();
}

// Any URL starting with "fb" is claimed and answers true, even with no Facebook network installed
// and whatever openURL returns. For Twitter, its own answer is passed through.
bool SocialNetwork::handleOpenURL(const std::string& url) {
  if (url.starts_with("fb")) {
    log("Url handled by Facebook");
    if (auto* network = facebook()) network->openURL(url);
    return true;
  }
  // Twitter's sign-in comes back to the app too; it is answered by its own sharer.
  if (auto* network = twitter(); network && network->ownsURL(url)) return network->openURL(url);
  return false;
}

std::optional<nlohmann::json> SocialNetwork::objectFromJSONData(std::string_view data) {
  try {
    return nlohmann::json::parse(data);
  } catch (const nlohmann::json::exception& e) {
    log("Error parsing JSON: {}", e.what());
    return std::nullopt;
  }
}

// An object carrying an "errors" key counts as a failed reply and yields nothing, just like
// unparseable bytes or a non-object.
std::optional<nlohmann::json> SocialNetwork::dictFromJSONData(std::string_view data) {
  auto value = objectFromJSONData(data);
  if (!value || !value->is_object() || value->contains("errors")) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> SocialNetwork::arrayFromJSONData(std::string_view data) {
  auto value = objectFromJSONData(data);
  if (!value || !value->is_array()) return std::nullopt;
  return value;
}

// For the name "Facebook" this gives "social.me.Facebook". lastRefreshKey uses sharerId instead,
// giving for example "social.last_friends_fetch.FacebookSharer".
std::string SocialNetwork::myContactPrefix() const {
  return fmt::format("social.me.{}", name());
}

std::string SocialNetwork::lastRefreshKey() const {
  return fmt::format("social.last_friends_fetch.{}", sharerId());
}

Contact SocialNetwork::loggedInContact() const {
  return Contact::initWithPrefsPrefix(myContactPrefix());
}

std::optional<std::string> SocialNetwork::loggedInDisplayName() const {
  return loggedInContact().name;
}

}  // namespace qn
