#include "Social/SocialNetwork.h"

#include <fmt/format.h>

namespace qn {

namespace {
// Installed once at start-up on the main thread and then only read there.
std::shared_ptr<SocialNetwork> facebookNetwork, twitterNetwork;
}  // namespace

SocialNetwork* SocialNetwork::facebook() {
  return facebookNetwork.get();
}

SocialNetwork* SocialNetwork::twitter() {
  return twitterNetwork.get();
}

void SocialNetwork::setNetworks(std::shared_ptr<SocialNetwork> facebook,
                                std::shared_ptr<SocialNetwork> twitter) {
  facebookNetwork = std::move(facebook);
  twitterNetwork = std::move(twitter);
}

std::map<std::string, std::string> SocialNetwork::authenticationHeaders() {
  std::map<std::string, std::string> headers;
  for (SocialNetwork* network : {facebook(), twitter()})
    if (network && network->isSessionValid())
      headers[fmt::format("X-Quarnel-Auth-{}", network->name())] =
          network->authenticationParameters();
  return headers;
}

}  // namespace qn
