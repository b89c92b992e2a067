#pragma once
// Shared screen helpers: the busy overlay that dims a view while a synchronous server request
// runs, and spoken announcements. Main thread only.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qn {

class QNUIUtils {
 public:
  static void accessibilityAnnouncement(const std::string& text);

  // Dims the view and spins over it; one overlay per view. Misuse (no view, a second fade-in,
  // a fade-out without overlay) is reported as a non-fatal error and otherwise ignored.
  static void fadeInOverlay(const std::shared_ptr<ui::View>& view);
  static void fadeOutOverlay(const std::shared_ptr<ui::View>& view);
  static void fadeInOverlayOnMainWindow();
  static void fadeOutOverlayOnMainWindow();
  // The end of a fade-out: the overlay leaves its view.
  static void fadeOutAnimationDidStop(const std::string& animationID, bool finished,
                                      const std::shared_ptr<ui::View>& overlay);

  // The overlay the view has now (between its fade-in and the start of its fade-out).
  static std::shared_ptr<ui::View> overlayFor(const ui::View& view);

  static constexpr int kFadeMs = 300;
};

}  // namespace qn
