#pragma once
// A push button: a title and an image per state, and an optional face (rounded border,
// gloss, a pressed overlay) for buttons that draw their own look.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Label.h"

namespace qn::ui {

enum class ControlState { Normal, Highlighted, Selected, Disabled };

struct GradientStop {
  double location = 0;
  Color color;
  bool operator==(const GradientStop&) const = default;
};

class Button : public Control {
 public:
  enum class Style { Custom, RoundedRect };

  Kind kind() const override { return Kind::Button; }

  Style style() const { return style_; }
  void setStyle(Style s);

  void setTitle(std::string title, ControlState state = ControlState::Normal);
  void setImage(std::string imageName, ControlState state = ControlState::Normal);
  // What the button shows now: its state's title or image, else the normal one.
  std::string currentTitle() const;
  std::string currentImage() const;
  const Font& font() const { return font_; }
  void setFont(const Font& f);
  const Color& titleColor() const { return titleColor_; }
  void setTitleColor(const Color& c);

  // A glow over the face while highlighted.
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool on);
  // A colour laid over the whole face while highlighted.
  const std::optional<Color>& highlightOverlay() const { return overlay_; }
  void setHighlightOverlay(std::optional<Color> c);
  // A vertical gradient over the face, top (0) to bottom (1); empty for none.
  const std::vector<GradientStop>& gloss() const { return gloss_; }
  void setGloss(std::vector<GradientStop> stops);

  // The talk-button pattern: the space bar holds this button like a finger does.
  bool holdsWithSpaceBar() const { return spaceBar_; }
  void setHoldsWithSpaceBar(bool on);

 private:
  static std::size_t slot(ControlState s) { return static_cast<std::size_t>(s); }
  ControlState state() const;
  Style style_ = Style::Custom;
  std::string titles_[4], images_[4];
  Font font_ = Font::boldSystem(15);
  Color titleColor_ = Color::rgba(0.2, 0.3, 0.5);
  bool showsTouch_ = false, spaceBar_ = false;
  std::optional<Color> overlay_;
  std::vector<GradientStop> gloss_;
};

}  // namespace qn::ui
