// The networks' own connect button and confirmation come with the social networks; until
// then a plain button names the network and connecting starts its login.
#include "Controllers/SocialConnection.h"

#include "Classes/NetworkClient.h"
#include "Classes/QNUIShinyButton.h"
#include "Social/SocialNetwork.h"
#include "platform/Localization.h"

namespace qn {

bool anySocialNetwork() {
  return SocialNetwork::facebook() || SocialNetwork::twitter();
}

std::shared_ptr<ui::Button> makeSocialConnectButton(SocialNetwork* network, bool titled) {
  auto button = std::make_shared<QNUIShinyButton>();
  if (!network) {
    button->setHidden(true);
    return button;
  }
  const std::string name = network->name();
  if (titled) {
    button->setTitle(name);
  } else {
    std::string large = network->iconImageName();
    if (auto dot = large.rfind(".png"); dot != std::string::npos)
      large.replace(dot, 4, "_large.png");
    button->setImage(large);
  }
  // The texts name Facebook; the network's own name takes its place.
  const char* key = network->isSessionValid() ? "Disconnect from Facebook" : "Connect to Facebook";
  std::string label = localized(key, key, "Localizable");
  if (auto at = label.find("Facebook"); at != std::string::npos) label.replace(at, 8, name);
  button->setAccessibilityLabel(label);
  return button;
}

void toggleSocialConnection(SocialNetwork* network, ui::View&) {
  if (!network || !NetworkClient::checkOnlineWithAlert()) return;
  if (!network->isSessionValid()) network->connect();
}

std::optional<std::string> socialLoggedInName(SocialNetwork*) {
  return std::nullopt;
}

SocialNetwork* socialNetworkOf(const Notification& notification) {
  auto* network = notification.objectAs<SocialNetwork*>();
  return network ? *network : nullptr;
}

}  // namespace qn
