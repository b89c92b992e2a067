/*
 * Builds the two networks and hands them to SocialNetwork::setNetworks. It then registers
 * callbacks with the registration, network client, Facebook invitation and application delegate
 * code. removeSocialNetworks clears each callback before dropping the networks, so no callback is
 * left pointing at a network that has been removed.
 */
#include "Social/SocialNetworks.h"

#include <memory>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Operations/InvitationResponseOperation.h"
#include "Operations/RegisterContactOperation.h"
#include "Social/FacebookNetwork.h"
#include "Social/TwitterNetwork.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

void installSocialNetworks() {
  QN_CHECK_MAIN_THREAD();
  SocialNetwork::setNetworks(std::make_shared<FacebookNetwork>(),
                             std::make_shared<TwitterNetwork>());
  // Registrations are built on the network queue; the networks' state lives on the main
  // thread, so it is read there.
  RegisterContactOperation::setSocialStateProvider([] {
    RegisterContactOperation::SocialState state;
    // With wait=true the calling thread blocks until the lambda has filled state, so capturing it
    // by reference is sound.
    runOnMainThread(
        [&] {
          auto* facebook = SocialNetwork::facebook();
          auto* twitter = SocialNetwork::twitter();
          // A missing network counts as not connected.
          state.facebook = facebook && facebook->isSessionValid();
          state.twitter = twitter && twitter->isSessionValid();
          for (auto& [name, value] : SocialNetwork::authenticationHeaders())
            state.authHeaders[name] = value;
        },
        /*wait=*/true);
    return state;
  });
  // The network client calls this to have every network re-check its credentials.
  NetworkClient::setCredentialRecheck([] { SocialNetwork::checkAllForValidCredentials(); });
  // Accepted app requests go with the networks' credentials, read here on the main thread.
  FacebookNetwork::setInvitationResponseFactory([](const std::vector<std::string>& ids) {
    return std::make_shared<InvitationResponseOperation>(ids,
                                                         SocialNetwork::authenticationHeaders());
  });
  MainAppDelegate::shared().setSocialHooks(
      {[] { SocialNetwork::wakeup(); }, [] { SocialNetwork::standby(); },
       [](const std::string& url) { return SocialNetwork::handleOpenURL(url); }});
}

void removeSocialNetworks() {
  QN_CHECK_MAIN_THREAD();
  FacebookNetwork::setInvitationResponseFactory(nullptr);
  MainAppDelegate::shared().setSocialHooks({});
  NetworkClient::setCredentialRecheck(nullptr);
  RegisterContactOperation::setSocialStateProvider(nullptr);
  // The networks are dropped last, after every hook that could call into them has been cleared.
  SocialNetwork::setNetworks(nullptr, nullptr);
}

}  // namespace qn
