#include "app/ShellScreen.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"
#include "platform/ui/NavigationController.h"

namespace qn {

ShellScreen::ShellScreen(std::string area) : area_(std::move(area)) {
  setTitle(area_);
  // The tab's icon is named after the area: "Friends" shows "friends-tab.png".
  std::string icon = area_;
  std::transform(icon.begin(), icon.end(), icon.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  setTabBarItem({area_, icon + "-tab.png", std::nullopt});
}

void ShellScreen::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setBackgroundColor(ui::Color::white(0.94));
  auto note = std::make_shared<ui::Label>();
  note->setNumberOfLines(0);
  note->setAlignment(ui::TextAlignment::Center);
  note->setFont(ui::Font::italicSystem(15));
  note->setTextColor(ui::Color::white(0.4));
  note->setText("The " + area_ + " screen is not part of this build yet.");
  root->addSubview(note);
  std::vector<std::shared_ptr<ui::Button>> buttons;
  for (const auto& [title, make] : links_) {
    auto b = std::make_shared<ui::Button>();
    b->setStyle(ui::Button::Style::RoundedRect);
    b->setTitle(title);
    b->setAccessibilityLabel(title);
    b->addAction(ui::ControlEvent::TouchUpInside, [this, make] {
      if (auto* nav = navigationController()) nav->pushViewController(make(), true);
    });
    root->addSubview(b);
    buttons.push_back(std::move(b));
  }
  root->setLayout([note, buttons](ui::LayoutView& v) {
    double y = 20;
    for (const auto& b : buttons) {
      b->setFrame({20, y, v.bounds().width - 40, 44});
      y += 54;
    }
    note->setFrame({20, y, v.bounds().width - 40, v.bounds().height - y - 20});
  });
  root->setFrame({0, 0, 320, 460});
  setLoadedView(root);
}

void ShellScreen::addLink(std::string title, ScreenMaker make) {
  links_.emplace_back(std::move(title), std::move(make));
}

}  // namespace qn
