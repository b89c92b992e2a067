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

// Space kept free inside a rectangle, in points.
struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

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

  // An image stretched over the whole face, under the image and title.
  const std::string& backgroundImage() const { return background_; }
  void setBackgroundImage(std::string imageName);
  // A hidden title label draws nothing (the face carries the meaning).
  bool isTitleLabelHidden() const { return titleHidden_; }
  void setTitleLabelHidden(bool hidden);
  // The title is laid out inside the button's bounds less these insets, over at most
  // `titleLines` lines (0: as many as fit), cut at its tail.
  const EdgeInsets& titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(const EdgeInsets& insets);
  const EdgeInsets& imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(const EdgeInsets& insets);
  int titleLines() const { return titleLines_; }
  void setTitleLines(int lines);
  // The title's colour while pressed; the normal colour when unset.
  const std::optional<Color>& highlightedTitleColor() const { return highlightedTitleColor_; }
  void setHighlightedTitleColor(std::optional<Color> c);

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
  // The way out of a screen that has no bar (its Cancel button): the Escape key presses it.
  bool escapeGoesBack() const { return escape_; }
  void setEscapeGoesBack(bool on) { escape_ = on; }

 private:
  static std::size_t slot(ControlState s) { return static_cast<std::size_t>(s); }
  ControlState state() const;
  Style style_ = Style::Custom;
  std::string titles_[4], images_[4], background_;
  bool titleHidden_ = false;
  EdgeInsets titleInsets_, contentInsets_, imageInsets_;
  int titleLines_ = 0;
  std::optional<Color> highlightedTitleColor_;
  Font font_ = Font::boldSystem(15);
  Color titleColor_ = Color::rgba(0.2, 0.3, 0.5);
  bool showsTouch_ = false, spaceBar_ = false, escape_ = false;
  std::optional<Color> overlay_;
  std::vector<GradientStop> gloss_;
};

}  // namespace qn::ui
