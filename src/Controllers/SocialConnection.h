#pragma once
// What the Profile screen and the set-up wizard need of a social network: its connect
// button, connecting or disconnecting, and the name of the account it is logged in with.
// Kept in one place so both screens follow the networks' own button and calls.
#include <memory>
#include <optional>
#include <string>

#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"

namespace qn {

class SocialNetwork;

// True when this build has at least one social network to connect.
bool anySocialNetwork();
// The connect button of `network` in its titled form (the wizard) or icon form (Profile).
std::shared_ptr<ui::Button> makeSocialConnectButton(SocialNetwork* network, bool titled);
// Connects a network that is not connected; asks before logging out of one that is.
void toggleSocialConnection(SocialNetwork* network, ui::View& confirmIn);
// The logged-in account's name, when there is one.
std::optional<std::string> socialLoggedInName(SocialNetwork* network);
// The network a social notification ("kQuarnelSocialNetworkConnected"...) is about.
SocialNetwork* socialNetworkOf(const Notification& notification);

}  // namespace qn
