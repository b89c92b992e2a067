#include "Classes/QNUIUtils.h"

#include <fmt/format.h>

#include <map>

#include "Operations/ReportErrorOperation.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace qn {

namespace {
struct Entry {
  std::weak_ptr<ui::View> target;
  std::shared_ptr<ui::View> overlay;
};

// Keyed by the dimmed view's address. Entries whose view has died are dropped on every look-up,
// so a new view that happens to reuse an address is not taken for the old one.
std::map<const ui::View*, Entry>& overlays() {
  static std::map<const ui::View*, Entry> map;
  return map;
}

std::map<const ui::View*, Entry>::iterator findLive(const ui::View& view) {
  auto& map = overlays();
  std::erase_if(map, [](const auto& entry) { return entry.second.target.expired(); });
  return map.find(&view);
}

std::string describe(const ui::View* view) {
  return view ? fmt::format("<View {}>", static_cast<const void*>(view)) : "(null)";
}

std::shared_ptr<ui::View> makeOverlay(const ui::Rect& area) {
  auto overlay = std::make_shared<ui::View>();
  overlay->setFrame(area);
  overlay->setFillsSuperview(true);
  overlay->setAlpha(0);
  overlay->setIdentifier("busyOverlay");

  auto backdrop = std::make_shared<ui::View>();
  backdrop->setFrame(overlay->bounds());
  backdrop->setFillsSuperview(true);
  backdrop->setBackgroundColor(ui::Color::black());
  backdrop->setAlpha(0.33);
  overlay->addSubview(backdrop);

  auto spinner = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicator::Style::LargeWhite);
  spinner->setCenter(overlay->bounds().center());
  auto box = std::make_shared<ui::View>();
  box->setFrame(ui::Rect{0, 0, spinner->frame().width * 2, spinner->frame().height * 2}.centeredOn(
      spinner->center()));
  box->setBackgroundColor(ui::Color::black());
  box->setOpaque(false);
  box->setCornerRadius(8);
  overlay->addSubview(box);
  overlay->addSubview(spinner);
  spinner->startAnimating();
  return overlay;
}
}  // namespace

void QNUIUtils::accessibilityAnnouncement(const std::string& text) {
  ui::postAccessibilityAnnouncement(text);
}

void QNUIUtils::fadeInOverlay(const std::shared_ptr<ui::View>& view) {
  // The reports say fadeOutOverlay here too: that is how they have always read in the logs.
  if (!view) {
    reportNonFatal(fmt::format("fadeOutOverlay: No corresponding view ({})", describe(nullptr)));
    return;
  }
  if (findLive(*view) != overlays().end()) {
    reportNonFatal(fmt::format("fadeOutOverlay: View exists ({})", describe(view.get())));
    return;
  }
  // Laid over the view's own area (its bounds): the overlay is the view's child.
  auto overlay = makeOverlay(view->bounds());
  view->addSubview(overlay);
  overlay->animate({ui::Animation::Property::Alpha, 0, 1, kFadeMs, ui::Animation::Curve::EaseOut});
  overlays()[view.get()] = {view, overlay};
}

void QNUIUtils::fadeOutOverlay(const std::shared_ptr<ui::View>& view) {
  auto it = view ? findLive(*view) : overlays().end();
  if (it == overlays().end()) {
    reportNonFatal(fmt::format("fadeOutOverlay: No corresponding view ({})", describe(view.get())));
    return;
  }
  auto overlay = it->second.overlay;
  // Gone from the map at once: a new fade-in may start while this one is still fading.
  overlays().erase(it);
  overlay->animate(
      {ui::Animation::Property::Alpha, overlay->alpha(), 0, kFadeMs, ui::Animation::Curve::EaseOut},
      [overlay] { fadeOutAnimationDidStop("fadeOut", true, overlay); });
}

void QNUIUtils::fadeInOverlayOnMainWindow() {
  std::shared_ptr<ui::View> window = ui::Window::first();
  fadeInOverlay(window);
}

void QNUIUtils::fadeOutOverlayOnMainWindow() {
  std::shared_ptr<ui::View> window = ui::Window::first();
  fadeOutOverlay(window);
}

void QNUIUtils::fadeOutAnimationDidStop(const std::string& /*animationID*/, bool /*finished*/,
                                        const std::shared_ptr<ui::View>& overlay) {
  if (overlay) overlay->removeFromSuperview();
}

std::shared_ptr<ui::View> QNUIUtils::overlayFor(const ui::View& view) {
  auto it = findLive(view);
  return it == overlays().end() ? nullptr : it->second.overlay;
}

}  // namespace qn
