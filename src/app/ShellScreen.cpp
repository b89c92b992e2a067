/*
 * Makes a tab for a named area: its title and tab icon come from the area's name. Its view is a
 * light grey page with a centred italic note that the area's screen is not part of this build.
 */
#include "app/ShellScreen.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"

namespace qn {

ShellScreen::ShellScreen(std::string area) : area_(std::move(area)) {
  setTitle(area_);
  // The tab's icon is named after the area: "Friends" shows "friends-tab.png".
  std::string icon = area_;
  // Casting each byte through unsigned char keeps std::tolower defined for bytes above 127.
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
  // The note is refitted 20 points inside the root at each layout; 320 by 460 is only the starting
  // frame.
  root->setLayout([note](ui::LayoutView& v) { note->setFrame(v.bounds().inset(20)); });
  root->setFrame({0, 0, 320, 460});
  setLoadedView(root);
}

}  // namespace qn
