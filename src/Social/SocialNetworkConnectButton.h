#pragma once
// The connect/disconnect button of one social network, in two forms chosen by whether the
// screen hides its title:
// - icon only (title hidden): the network's large icon as the face, a check mark in the
//   bottom-right corner while connected;
// - titled: the network's icon at the left, the account's display name (connected) or the
//   network's name, a check mark at the right while connected.
// It follows the networks' Connecting, Connected, Disconnected and Error notifications. It
// has no action of its own: the screen wires TouchUpInside to its connect action, which
// calls SocialNetwork::toggleConnectedWithConfirmation. Main thread only.
#include <memory>

#include "Classes/QNUIShinyButton.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ImageView.h"

namespace qn {

class SocialNetwork;

class SocialNetworkConnectButton : public QNUIShinyButton {
 public:
  // Builds the face and starts following the networks.
  void awakeFromNib();

  SocialNetwork* network() const { return network_; }
  // Not owned (the networks live for the process); a different network refreshes the button.
  void setNetwork(SocialNetwork* network);
  // Shows the network's state now.
  void refresh();
  // Places the icon and the check mark for the current bounds.
  void layoutSubviews() override;

  // Made on the first refresh and kept as subviews; null before.
  ui::ImageView* iconView() const { return iconView_.get(); }
  ui::ImageView* checkView() const { return checkView_.get(); }

 private:
  void refreshIconOnly(bool connected);
  void refreshTitled(bool connected);
  SocialNetwork* network_ = nullptr;
  std::shared_ptr<ui::ImageView> iconView_, checkView_;
  ObserverSet observers_;
};

}  // namespace qn
