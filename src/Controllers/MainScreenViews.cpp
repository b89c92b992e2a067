#include "Controllers/MainScreenViews.h"

#include <algorithm>

#include "platform/Localization.h"

namespace qn {

namespace {

constexpr double kRecipientBarHeight = 44, kBottomBarHeight = 100, kToolbarHeight = 44;
// The banner strip: its shadow and a 320 x 50 banner; hidden 4 points below the list's foot,
// shown 70 points higher.
constexpr double kAdStripHeight = 66, kAdStripGap = 4, kAdStripTravel = 70;

// The bubble's drawing keeps 20 points at each edge; its tail and its close mark take the
// corners. `tailUp`: the tail points up out of the top-left corner and the close mark sits at
// the bottom-left; otherwise the tail points down out of the bottom-right and the close mark
// sits at the top-right.
constexpr double kBubbleWidth = 288, kTail = 9, kMarkRoom = 22, kMargin = 10;

std::shared_ptr<ui::BubbleView> makeBubble(const std::string& id, const std::string& text,
                                           bool tailUp, std::shared_ptr<ui::Button>& close) {
  auto bubble = std::make_shared<ui::BubbleView>();
  bubble->setIdentifier(id);
  bubble->setImageName("help-bubble.png");
  bubble->setStretchCaps(20, 20);
  bubble->setMirrored(tailUp, tailUp);
  bubble->setUserInteractionEnabled(true);  // for its close button
  bubble->setHidden(true);
  auto label = std::make_shared<ui::Label>();
  label->setNumberOfLines(0);
  label->setFont(ui::Font::system(14));
  label->setTextColor(ui::Color::rgba(0.2, 0.17, 0.02));
  label->setText(text);
  // The text runs between the close mark's side and the far edge, as tall as it needs.
  const double textWidth = kBubbleWidth - kMarkRoom - kTail - 2 * kMargin;
  label->setFrame({0, 0, textWidth, 0});
  label->sizeToFit();
  const double textHeight = label->frame().height;
  const double height = std::max(44.0, textHeight + kTail + 2 * kMargin);
  label->setFrame({tailUp ? kTail + kMarkRoom + kMargin : kMargin,
                   (tailUp ? kTail : 0) + (height - kTail - textHeight) / 2, textWidth,
                   textHeight});
  bubble->setFrame({16, 0, kBubbleWidth, height});
  bubble->addSubview(label);
  // The drawn mark says it closes; a click anywhere on the bubble does, so the bubble never
  // stands in the way of what is under it.
  close = std::make_shared<ui::Button>();
  close->setIdentifier(id + "Close");
  close->setAccessibilityLabel(localized("Close", "Close", "Localizable"));
  close->setFrame(bubble->bounds());
  bubble->addSubview(close);
  return bubble;
}

}  // namespace

ui::Rect MainScreenViews::friendHintFrame(ui::Size hint, ui::Size root) {
  // Its tail, at its bottom right, points down at the friend button, the toolbar's last.
  const double listHeight =
      std::max(0.0, root.height - kRecipientBarHeight - kBottomBarHeight - kToolbarHeight);
  const double x = std::max(0.0, root.width - 16 - hint.width);
  // On the list's foot, the tip just inside the bar that holds the talk button and clear of
  // the button, which would hide what the hint is about. A list too short for it leaves it
  // over that bar, the tip in the toolbar itself.
  const double tip = listHeight >= hint.height ? kRecipientBarHeight + listHeight + 4
                                               : root.height - kToolbarHeight + 4;
  return {x, tip - hint.height, hint.width, hint.height};
}

MainScreenViews MainScreenViews::build() {
  MainScreenViews v;
  v.root = std::make_shared<ui::LayoutView>();
  v.root->setBackgroundColor(ui::Color::white(0.85));

  v.extraRecipientGlow = std::make_shared<ui::View>();
  v.extraRecipientGlow->setBackgroundColor(ui::Color::rgba(1, 0.85, 0.2));
  v.extraRecipientGlow->setCornerRadius(10);
  v.extraRecipientGlow->setHidden(true);
  v.extraRecipientGlow->setAlpha(0);
  v.root->addSubview(v.extraRecipientGlow);

  v.selectRecipientButton = std::make_shared<ui::Button>();
  v.selectRecipientButton->setIdentifier("selectRecipientButton");
  v.selectRecipientButton->setBackgroundColor(ui::Color::white());
  v.root->addSubview(v.selectRecipientButton);
  v.recipientName = std::make_shared<ui::Label>();
  v.recipientName->setIdentifier("recipientName");
  v.recipientName->setFont(ui::Font::boldSystem(15));
  v.selectRecipientButton->addSubview(v.recipientName);
  v.recipientTrustImage = std::make_shared<ui::ImageView>();
  v.recipientTrustImage->setImageName("trustgroup.png");
  v.recipientTrustImage->setHidden(true);
  v.selectRecipientButton->addSubview(v.recipientTrustImage);

  v.recipientSearchButton = std::make_shared<ui::Button>();
  v.recipientSearchButton->setIdentifier("recipientSearchButton");
  v.recipientSearchButton->setStyle(ui::Button::Style::RoundedRect);
  v.recipientSearchButton->setTitle(localized("Find", "Find", "Localizable"));
  v.root->addSubview(v.recipientSearchButton);

  v.topView = std::make_shared<ui::View>();
  v.topView->setIdentifier("topView");
  v.tableView = std::make_shared<ui::TableView>();
  v.tableView->setIdentifier("conversations");
  v.tableView->setRowHeight(52);
  v.topView->addSubview(v.tableView);
  v.adContainerView = std::make_shared<ui::View>();
  v.adContainerView->setIdentifier("adContainerView");
  v.adContainerView->setHidden(true);
  v.adContainerView->setBackgroundColor(ui::Color::white(2.0 / 3));
  v.topView->addSubview(v.adContainerView);
  v.root->addSubview(v.topView);

  v.bottomView = std::make_shared<ui::View>();
  v.bottomView->setBackgroundColor(ui::Color::rgba(0.16, 0.18, 0.22));
  v.root->addSubview(v.bottomView);
  v.pushTalkButton = std::make_shared<ui::Button>();
  v.pushTalkButton->setIdentifier("pushTalkButton");
  v.pushTalkButton->setTitle(localized("Hold to Talk", "Hold to Talk", "Localizable"));
  v.pushTalkButton->setTitleColor(ui::Color::white());
  v.pushTalkButton->setFont(ui::Font::boldSystem(20));
  v.pushTalkButton->setBackgroundColor(ui::Color::rgba(0.75, 0.1, 0.1));
  v.pushTalkButton->setAccessibilityLabel(localized("Talk", "Talk", "Localizable"));
  v.pushTalkButton->setHoldsWithSpaceBar(true);
  v.bottomView->addSubview(v.pushTalkButton);
  v.networkActivity = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::White);
  v.networkActivity->setIdentifier("networkActivity");
  v.bottomView->addSubview(v.networkActivity);

  v.toolbar = std::make_shared<ui::Toolbar>();
  v.toolbar->setIdentifier("toolbar");
  v.root->addSubview(v.toolbar);

  v.dimView = std::make_shared<ui::View>();
  v.dimView->setIdentifier("dimView");
  v.dimView->setBackgroundColor(dimColor());
  v.dimView->setUserInteractionEnabled(false);
  v.dimView->setHidden(true);
  v.dimView->setAlpha(0);
  v.root->addSubview(v.dimView);
  v.recipientVanityImage = std::make_shared<ui::ImageView>();
  v.recipientVanityImage->setHidden(true);
  v.recipientVanityImage->setAlpha(0);
  v.dimView->addSubview(v.recipientVanityImage);
  v.voiceChangerOnLabel = std::make_shared<ui::Label>();
  v.voiceChangerOnLabel->setIdentifier("voiceChangerOnLabel");
  v.voiceChangerOnLabel->setText(localized("Voice Changer On", "Voice Changer On", "Localizable"));
  v.voiceChangerOnLabel->setTextColor(ui::Color::rgba(1, 1, 0));
  v.voiceChangerOnLabel->setAlignment(ui::TextAlignment::Center);
  v.voiceChangerOnLabel->setHidden(true);
  v.dimView->addSubview(v.voiceChangerOnLabel);

  v.helpRecipientView =
      makeBubble("helpRecipientView",
                 localized("help-recipient", "Tap here to choose whom you want to talk to."), true,
                 v.helpRecipientClose);
  v.root->addSubview(v.helpRecipientView);
  v.helpFriendView =
      makeBubble("helpFriendView",
                 localized("help-friend",
                           "Tap the friend button below to make this person a friend, or "
                           "to block them."),
                 false, v.helpFriendClose);
  v.root->addSubview(v.helpFriendView);

  v.locationBeepImage = std::make_shared<ui::ImageView>();
  v.locationBeepImage->setIdentifier("locationBeepImage");
  v.locationBeepImage->setImageName("location-beep.png");
  v.locationBeepImage->setFrame({198, 0, 40, 40});
  v.locationBeepImage->setHidden(true);
  v.locationBeepImage->setAlpha(0);
  v.root->addSubview(v.locationBeepImage);

  auto views = v;  // the layout holds the views weakly through the root's children
  v.root->setLayout(
      [top = std::weak_ptr(views.topView), table = std::weak_ptr(views.tableView),
       strip = std::weak_ptr(views.adContainerView), ad = views.adPlacement,
       bottom = std::weak_ptr(views.bottomView), bar = std::weak_ptr(views.toolbar),
       dim = std::weak_ptr(views.dimView), select = std::weak_ptr(views.selectRecipientButton),
       search = std::weak_ptr(views.recipientSearchButton),
       glow = std::weak_ptr(views.extraRecipientGlow), name = std::weak_ptr(views.recipientName),
       trust = std::weak_ptr(views.recipientTrustImage), talk = std::weak_ptr(views.pushTalkButton),
       spinner = std::weak_ptr(views.networkActivity),
       plate = std::weak_ptr(views.recipientVanityImage),
       marker = std::weak_ptr(views.voiceChangerOnLabel),
       friendHint = std::weak_ptr(views.helpFriendView)](ui::LayoutView& r) {
        auto t = top.lock();
        if (!t) return;
        const double w = r.bounds().width, h = r.bounds().height;
        const double listHeight =
            std::max(0.0, h - kRecipientBarHeight - kBottomBarHeight - kToolbarHeight);
        select.lock()->setFrame({8, 6, w - 70, 32});
        name.lock()->setFrame({4, 0, w - 104, 32});
        trust.lock()->setFrame({w - 96, 6, 20, 20});
        glow.lock()->setFrame({4, 2, w - 62, 40});
        search.lock()->setFrame({w - 56, 6, 48, 32});
        t->setFrame({0, kRecipientBarHeight, w, listHeight});
        table.lock()->setFrame({0, 0, w, std::max(0.0, listHeight - ad->listShortBy)});
        strip.lock()->setFrame(
            {0, listHeight + kAdStripGap - (ad->stripIn ? kAdStripTravel : 0), w, kAdStripHeight});
        dim.lock()->setFrame(t->frame());
        plate.lock()->setFrame({(w - 200) / 2, 20, 200, 60});
        marker.lock()->setFrame({0, listHeight - 40, w, 30});
        bottom.lock()->setFrame({0, kRecipientBarHeight + listHeight, w, kBottomBarHeight});
        talk.lock()->setFrame({(w - 180) / 2, 8, 180, kBottomBarHeight - 16});
        spinner.lock()->setFrame({10, 10, 20, 20});
        bar.lock()->setFrame({0, h - kToolbarHeight, w, kToolbarHeight});
        if (auto hint = friendHint.lock())
          hint->setFrame(friendHintFrame(hint->frame().size(), {w, h}));
      });
  v.root->setFrame({0, 0, 320, 411});
  return v;
}

}  // namespace qn
