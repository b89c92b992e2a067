#pragma once
// What draws the views: the Qt renderer in the desktop app, nothing headless. Views tell the
// host when they change so it can mirror them; animations are told too so the host can play
// them while the views already hold their final values. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"

namespace qn::ui {

class View;

struct Animation {
  // Flip: the view turns over to show what it holds now (its properties stay as they are).
  enum class Property { Alpha, Scale, Frame, Flip, Background };
  enum class Curve { Linear, EaseOut, EaseInOut };
  Property property = Property::Alpha;
  double from = 0, to = 0;  // Alpha and Scale
  int durationMs = 0;
  Curve curve = Curve::EaseInOut;
  Rect fromFrame, toFrame;  // Frame
  int delayMs = 0;          // the change starts this long after the call; the view holds it at once
  bool fromLeft = false;    // Flip: the left edge comes forward; else the right
  Color fromColor, toColor;  // Background
};

class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // A view's properties, children or content changed. Called often: coalesce.
  virtual void viewChanged(View& view) = 0;
  virtual void animationStarted(View& view, const Animation& animation) = 0;
  // The view is going away; forget anything kept for it.
  virtual void viewDestroyed(const View& view) = 0;
  // Spoken by the screen reader.
  virtual void announce(const std::string& text) = 0;

  static ViewHost* current();
  static void setCurrent(std::shared_ptr<ViewHost> host);
};

}  // namespace qn::ui
