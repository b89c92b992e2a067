#pragma once
// The base of every view: a rectangle in its parent's coordinates with alpha, colours, a
// rounded border, accessibility text and children. Views hold their state; the renderer (if
// any) mirrors it. Main thread only; always made with std::make_shared.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/ViewHost.h"

namespace qn::ui {

class Window;

enum AccessibilityTrait : std::uint32_t {
  kTraitNone = 0,
  kTraitButton = 1 << 0,
  kTraitLink = 1 << 1,
  kTraitImage = 1 << 2,
  kTraitSelected = 1 << 3,
  kTraitStaticText = 1 << 4,
  kTraitNotEnabled = 1 << 5,
  kTraitUpdatesFrequently = 1 << 6,
  kTraitStartsMediaSession = 1 << 7,
};

class View : public std::enable_shared_from_this<View> {
 public:
  // What the renderer draws; subclasses that only arrange children stay Plain.
  enum class Kind {
    Plain,
    Label,
    Button,
    ImageView,
    TextField,
    Switch,
    Slider,
    SegmentedControl,
    ActivityIndicator,
    TableView,
    NavigationBar,
    Toolbar,
    TabBar,
    WebView,
    MapView,
    Bubble
  };

  View() = default;
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  virtual Kind kind() const { return Kind::Plain; }

  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  Point center() const { return frame_.center(); }
  void setCenter(Point c) { setFrame(frame_.centeredOn(c)); }
  // Keeps the frame equal to the parent's bounds as the parent is resized.
  void setFillsSuperview(bool fills);
  bool fillsSuperview() const { return fillsSuperview_; }

  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // A uniform scale about the centre (the hint's flash); 1 is none.
  double scale() const { return scale_; }
  void setScale(double scale);

  const Color& backgroundColor() const { return background_; }
  void setBackgroundColor(const Color& c);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  double borderWidth() const { return borderWidth_; }
  const Color& borderColor() const { return borderColor_; }
  void setBorder(double width, const Color& color);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque);

  bool isUserInteractionEnabled() const { return interactive_; }
  void setUserInteractionEnabled(bool on);

  const std::string& accessibilityLabel() const { return a11yLabel_; }
  void setAccessibilityLabel(std::string label);
  const std::string& accessibilityHint() const { return a11yHint_; }
  void setAccessibilityHint(std::string hint);
  std::uint32_t accessibilityTraits() const { return a11yTraits_; }
  void setAccessibilityTraits(std::uint32_t traits);
  // A name for finding the view in tests and in the renderer's widget tree.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string id) { identifier_ = std::move(id); }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

  // The tree.
  View* superview() const { return parent_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return children_; }
  void addSubview(std::shared_ptr<View> child);
  void insertSubview(std::shared_ptr<View> child, std::size_t index);
  void removeFromSuperview();
  void bringSubviewToFront(View& child);
  bool isDescendantOf(const View& ancestor) const;
  Window* window() const;
  // The first descendant (or this) with the identifier.
  View* find(std::string_view identifier);

  Point convertToWindow(Point p) const;
  // The deepest visible, interactive view under `p` (in this view's coordinates).
  virtual View* hitTest(Point p);
  // A click on the middle of this view would reach it: it is in a window, shown, and no
  // screen, sheet or overlay lies over it. Keys that stand for a click ask this too.
  bool isReachable() const;
  // A touch on this view that no control took (the renderer calls it on a click).
  virtual void touched(Point /*p*/) {}
  // A view that follows a held touch as it moves (a dragged item) answers true; the renderer
  // then reports the touch from press to release, in the superview's coordinates.
  virtual bool tracksTouches() const { return false; }
  virtual void touchesBegan(Point /*inSuperview*/) {}
  virtual void touchesMoved(Point /*inSuperview*/) {}
  virtual void touchesEnded(Point /*inSuperview*/) {}
  virtual void touchesCancelled() {}

  // Arranges children after a size change; containers override.
  virtual void layoutSubviews();
  virtual void sizeToFit() {}

  // Sets the property to `a.to` at once and lets the host play the change over `a.durationMs`;
  // `done` runs on the main loop once that time has passed (at once when no loop is running).
  void animate(const Animation& a, std::function<void()> done = {});

 protected:
  // Tells the host that something it draws changed.
  void changed();

 private:
  void attach(std::shared_ptr<View> child, std::size_t index);
  Rect frame_;
  double alpha_ = 1, scale_ = 1;
  bool hidden_ = false, fillsSuperview_ = false, opaque_ = true, interactive_ = true;
  Color background_ = Color::clear(), borderColor_ = Color::clear();
  double cornerRadius_ = 0, borderWidth_ = 0;
  std::string a11yLabel_, a11yHint_, identifier_;
  std::uint32_t a11yTraits_ = kTraitNone;
  int tag_ = 0;
  View* parent_ = nullptr;  // not owned: the parent owns us
  std::vector<std::shared_ptr<View>> children_;
};

}  // namespace qn::ui
