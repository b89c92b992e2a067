#pragma once
// The main screen's views, built in code: the recipient area on top, the conversation list
// (or the map panel) in the middle, the talk button on the bottom bar, the toolbar, the
// recording overlay and the help bubbles. The controller holds them and sets their state.
#include <memory>

#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/TableView.h"

namespace qn {

struct MainScreenViews {
  // Positions of the toolbar's items.
  enum Item { kReplay = 0, kSpeaker = 1, kVoiceChanger = 2, kLocation = 3, kFriend = 4 };

  std::shared_ptr<ui::LayoutView> root;
  std::shared_ptr<ui::Button> selectRecipientButton, recipientSearchButton;
  std::shared_ptr<ui::Label> recipientName;
  std::shared_ptr<ui::ImageView> recipientTrustImage;
  std::shared_ptr<ui::View> extraRecipientGlow;
  std::shared_ptr<ui::ActivityIndicator> networkActivity;
  std::shared_ptr<ui::View> topView;  // the list, or the map panel flipped in over it
  std::shared_ptr<ui::TableView> tableView;
  std::shared_ptr<ui::View> bottomView;
  std::shared_ptr<ui::Button> pushTalkButton;
  std::shared_ptr<ui::Toolbar> toolbar;
  std::shared_ptr<ui::View> dimView;  // the recording overlay over the list
  std::shared_ptr<ui::ImageView> recipientVanityImage;
  std::shared_ptr<ui::Label> voiceChangerOnLabel;
  std::shared_ptr<ui::BubbleView> helpRecipientView, helpFriendView;
  std::shared_ptr<ui::Button> helpRecipientClose, helpFriendClose;  // their close marks
  std::shared_ptr<ui::ImageView> locationBeepImage;
  // The banner strip at the foot of the list, hidden until ads are enabled; out of sight
  // below the list, it moves up over the list's foot to show an ad.
  std::shared_ptr<ui::View> adContainerView;
  struct AdPlacement {
    bool stripIn = false;
    double listShortBy = 0;  // points the list gives up to the shown strip
  };
  // Where the layout puts the strip and how tall it makes the list; the controller sets it.
  std::shared_ptr<AdPlacement> adPlacement = std::make_shared<AdPlacement>();

  static MainScreenViews build();
  // Where the friend hint of `hint`'s size goes in a root of `root`'s size.
  static ui::Rect friendHintFrame(ui::Size hint, ui::Size root);
  // The recording overlay's own colour (it flashes white in the last seconds).
  static ui::Color dimColor() { return ui::Color::black(0.6); }
};

}  // namespace qn
