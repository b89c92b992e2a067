/*
 * Stores a push button's look and per-state content, and every setter ends with changed() so
 * observers redraw. Titles and images live in four-slot arrays indexed by the ControlState value.
 * The current title or image is looked up through the state the control's flags give, falling back
 * to the Normal slot when that state's entry is empty.
 */
#include "platform/ui/Button.h"

namespace qn::ui {

void Button::setStyle(Style s) {
  style_ = s;
  changed();
}

void Button::setTitle(std::string title, ControlState state) {
  // Setting an empty string clears that state's entry, so currentTitle falls back to the Normal
  // title while the button is in that state.
  titles_[slot(state)] = std::move(title);
  changed();
}

void Button::setImage(std::string imageName, ControlState state) {
  images_[slot(state)] = std::move(imageName);
  changed();
}

ControlState Button::state() const {
  // The order sets priority: a disabled button that is also highlighted and selected reports
  // Disabled, and a highlighted, selected one reports Highlighted.
  if (!isEnabled()) return ControlState::Disabled;
  if (isHighlighted()) return ControlState::Highlighted;
  if (isSelected()) return ControlState::Selected;
  return ControlState::Normal;
}

std::string Button::currentTitle() const {
  const auto& t = titles_[slot(state())];
  return t.empty() ? titles_[slot(ControlState::Normal)] : t;
}

std::string Button::currentImage() const {
  const auto& i = images_[slot(state())];
  return i.empty() ? images_[slot(ControlState::Normal)] : i;
}

void Button::setFont(const Font& f) {
  font_ = f;
  changed();
}

void Button::setTitleColor(const Color& c) {
  titleColor_ = c;
  changed();
}

void Button::setBackgroundImage(std::string imageName) {
  background_ = std::move(imageName);
  changed();
}

void Button::setTitleLabelHidden(bool hidden) {
  titleHidden_ = hidden;
  changed();
}

void Button::setTitleEdgeInsets(const EdgeInsets& insets) {
  titleInsets_ = insets;
  changed();
}

void Button::setContentEdgeInsets(const EdgeInsets& insets) {
  contentInsets_ = insets;
  changed();
}

void Button::setImageEdgeInsets(const EdgeInsets& insets) {
  imageInsets_ = insets;
  changed();
}

void Button::setTitleLines(int lines) {
  titleLines_ = lines;
  changed();
}

void Button::setHighlightedTitleColor(std::optional<Color> c) {
  highlightedTitleColor_ = c;
  changed();
}

void Button::setShowsTouchWhenHighlighted(bool on) {
  showsTouch_ = on;
  changed();
}

void Button::setHighlightOverlay(std::optional<Color> c) {
  overlay_ = c;
  changed();
}

void Button::setGloss(std::vector<GradientStop> stops) {
  gloss_ = std::move(stops);
  changed();
}

void Button::setHoldsWithSpaceBar(bool on) {
  spaceBar_ = on;
  changed();
}

}  // namespace qn::ui
