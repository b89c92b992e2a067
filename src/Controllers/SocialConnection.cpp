// The screens reach the social networks through the networks' own connect button and calls.
#include "Controllers/SocialConnection.h"

#include "Social/SocialNetwork.h"
#include "Social/SocialNetworkConnectButton.h"

namespace qn {

bool anySocialNetwork() {
  return SocialNetwork::facebook() || SocialNetwork::twitter();
}

std::shared_ptr<ui::Button> makeSocialConnectButton(SocialNetwork* network, bool titled) {
  auto button = std::make_shared<SocialNetworkConnectButton>();
  // A null network still gets a button, hidden, so callers can lay it out without a check.
  if (!network) {
    button->setHidden(true);
    return button;
  }
  button->setTitleLabelHidden(!titled);
  // awakeFromNib is called by hand before setNetwork, because the button is made in code.
  button->awakeFromNib();
  button->setNetwork(network);
  return button;
}

void toggleSocialConnection(SocialNetwork* network, ui::View& confirmIn) {
  if (network) network->toggleConnectedWithConfirmation(&confirmIn);
}

std::optional<std::string> socialLoggedInName(SocialNetwork* network) {
  if (!network) return std::nullopt;
  Contact me = network->loggedInContact();
  // An invalid contact gives no name, so callers leave the name field alone.
  if (!me.isValid()) return std::nullopt;
  return me.name;
}

SocialNetwork* socialNetworkOf(const Notification& notification) {
  auto* network = notification.objectAs<SocialNetwork*>();
  // A null result from objectAs gives null here, meaning no network.
  return network ? *network : nullptr;
}

}  // namespace qn
