/*
 * A button that shows one social network's connection state and redraws on every connecting,
 * connected, disconnected and error notification. refresh reads isSessionValid and, by whether the
 * title label is hidden, builds either the icon-only face or the titled face. Each builder makes
 * its image views once, adds them as subviews and lays them out; later calls only show or hide the
 * check mark. layoutSubviews places whichever views exist against the current bounds.
 */
#include "Social/SocialNetworkConnectButton.h"

#include <cmath>

#include "Classes/NotificationNames.h"
#include "Social/SocialNetwork.h"
#include "platform/Localization.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"

namespace qn {

namespace {
// The sizes, in points, the images are drawn at (the renderer scales each file to them).
constexpr ui::Size kIconSize{30, 30};   // "fb_icon.png", "twitter_icon.png"
constexpr ui::Size kCheckSize{24, 24};  // "trust4.png"
constexpr double kTitleInset = 8;

// Inserts "_large" before the last ".png", so "fb_icon.png" becomes "fb_icon_large.png"; a name
// without ".png" comes back unchanged.
std::string largeIconName(std::string icon) {
  if (auto at = icon.rfind(".png"); at != std::string::npos) icon.replace(at, 4, "_large.png");
  return icon;
}

// Drops the fraction toward zero so frames land on whole points; for example, 10.5 becomes 10.
double whole(double v) {
  return std::trunc(v);
}
}  // namespace

void SocialNetworkConnectButton::awakeFromNib() {
  initLayers();
  // Each of the four notifications only re-reads the state, and the posting network is not checked
  // here.
  auto follow = [this](const Notification&) { refresh(); };
  for (auto name : {kQuarnelSocialNetworkConnected, kQuarnelSocialNetworkDisconnected,
                    kQuarnelSocialNetworkConnecting, kQuarnelSocialNetworkError})
    observers_.add(std::string(name), follow);
}

void SocialNetworkConnectButton::setNetwork(SocialNetwork* network) {
  QN_CHECK_MAIN_THREAD();
  if (network == network_) return;
  network_ = network;
  refresh();
}

void SocialNetworkConnectButton::refresh() {
  QN_CHECK_MAIN_THREAD();
  // Until setNetwork has run there is nothing to show, so notifications that arrive early are
  // ignored.
  if (!network_) return;
  const bool connected = network_->isSessionValid();
  if (isTitleLabelHidden())
    refreshIconOnly(connected);
  else
    refreshTitled(connected);
  setAccessibilityLabel(
      fillFormat(connected ? localized("Disconnect from %@", "Disconnect from %@", "Localizable")
                           : localized("Connect to %@", "Connect to %@", "Localizable"),
                 network_->name()));
}

void SocialNetworkConnectButton::refreshIconOnly(bool connected) {
  // The face is built only once; later refreshes only show or hide the check.
  if (!checkView_) {
    setImage("");
    setBackgroundImage(largeIconName(network_->iconImageName()));
    checkView_ = std::make_shared<ui::ImageView>();
    checkView_->setImageName("trust4.png");
    addSubview(checkView_);
    layoutSubviews();
  }
  checkView_->setHidden(!connected);
}

void SocialNetworkConnectButton::refreshTitled(bool connected) {
  if (connected) {
    if (auto shown = network_->loggedInDisplayName()) setTitle(*shown);
  } else {
    setTitle(network_->name());
  }
  setHighlightedTitleColor(ui::Color::white());
  setImage("");
  setFont(connected ? ui::Font::system(12) : ui::Font::boldSystem(15));
  setTitleLines(3);
  if (!iconView_) {
    iconView_ = std::make_shared<ui::ImageView>();
    iconView_->setImageName(network_->iconImageName());
    addSubview(iconView_);
    checkView_ = std::make_shared<ui::ImageView>();
    checkView_->setImageName("trust4.png");
    addSubview(checkView_);
    layoutSubviews();
  }
  checkView_->setHidden(!connected);
  setContentEdgeInsets({});
  setImageEdgeInsets({});
  // The left inset of 60 points keeps the title clear of the icon; the right inset is 60 points
  // while connected, to leave room for the check, and 30 otherwise.
  setTitleEdgeInsets(
      {kTitleInset, 2 * kIconSize.width, kTitleInset, (connected ? 2 : 1) * kIconSize.width});
}

// The screen usually gives the button its frame after it was made: the icon and the check
// follow the bounds each time they change.
void SocialNetworkConnectButton::layoutSubviews() {
  QNUIShinyButton::layoutSubviews();
  const ui::Rect bounds = this->bounds();
  if (iconView_) {
    // For bounds of 100×60 the icon's origin is (15, 11) and the check's is (64, 14): both are
    // centred vertically in the height above the 8-point inset.
    iconView_->setFrame({whole(kIconSize.width / 2),
                         whole((bounds.height - kIconSize.height - kTitleInset) / 2),
                         kIconSize.width, kIconSize.height});
    if (checkView_)
      checkView_->setFrame({whole(bounds.width - 1.5 * kCheckSize.width),
                            whole((bounds.height - kCheckSize.height - kTitleInset) / 2),
                            kCheckSize.width, kCheckSize.height});
  } else if (checkView_) {
    // In the icon-only form the check is half size (12×12) and sits near the bottom-right corner;
    // for bounds of 100×60 its frame is (86, 46, 12, 12).
    checkView_->setFrame({whole(bounds.width - kCheckSize.width / 2) - 2,
                          whole(bounds.height - kCheckSize.height / 2) - 2, kCheckSize.width / 2,
                          kCheckSize.height / 2});
  }
}

}  // namespace qn
