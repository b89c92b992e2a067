/*
 * Builds and runs a hint bubble laid over the whole window. showHintWithText turns an anchor view
 * and an orientation into the window region between the anchor's centre and one window corner,
 * then hands it to createHintWithText. That method stacks a translucent backdrop, a stretched
 * bubble image, a text label and a close button, then fades the hint in. Touches call flash, which
 * counts flashes, and both the count and the close button end in dismiss, which fades the hint out
 * and removes it.
 */
#include "Classes/QNHintView.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Window.h"

namespace qn {

std::shared_ptr<QNHintView> QNHintView::showHintWithText(const std::string& text,
                                                         const ui::View& anchor, int orientation) {
  if (orientation < 0 || orientation > 3) return nullptr;
  auto window = ui::Window::first();
  if (!window) return nullptr;
  // The anchor's centre in window coordinates: the bubble's pointing corner.
  const ui::Point p = anchor.convertToWindow(anchor.bounds().center());
  const ui::Rect w = window->frame();
  ui::Rect r;
  // Spans from the anchor's centre towards the chosen window corner. Window 320x480 at the origin,
  // anchor centre (100,200): orientation 0 gives {100,200,220,280}; orientation 3 gives
  // {0,0,100,200}.
  switch (orientation) {
    case 0:
      r = {p.x, p.y, w.width - p.x, w.height - p.y};
      break;
    case 1:
      r = {w.x, p.y, p.x - w.x, w.height - p.y};
      break;
    case 2:
      r = {p.x, w.y, w.width - p.x, p.y - w.y};
      break;
    default:
      r = {w.x, w.y, p.x - w.x, p.y - w.y};
      break;
  }
  // An anchor outside the window would give a negative size.
  r.width = std::max(0.0, r.width);
  r.height = std::max(0.0, r.height);
  auto hint = createHintWithText(text, r, *window, orientation);
  window->addSubview(hint);
  return hint;
}

std::shared_ptr<QNHintView> QNHintView::createHintWithText(const std::string& text,
                                                           const ui::Rect& frame,
                                                           const ui::View& parent,
                                                           int orientation) {
  auto hint = std::make_shared<QNHintView>();
  // The hint fills the parent, so touches anywhere reach it and make it flash.
  hint->setFrame(parent.frame());
  hint->setAlpha(0);
  hint->setIdentifier("hint");

  auto backdrop = std::make_shared<ui::View>();
  backdrop->setFrame(hint->bounds());
  // Lets touches pass through the backdrop to the hint.
  backdrop->setUserInteractionEnabled(false);
  backdrop->setBackgroundColor(ui::Color::white(0.5));
  backdrop->setAlpha(0.33);
  hint->addSubview(backdrop);

  auto label = std::make_shared<ui::Label>();
  // Wraps the text inside the region less 44 points on each side; sizeToFit then shrinks the label
  // to its text.
  label->setFrame(frame.inset(kInset));
  label->setNumberOfLines(0);
  label->setAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::system(14));
  label->setText(text);
  label->sizeToFit();
  label->setIdentifier("hintText");

  // Orientation 0 mirrors the bubble both ways, 1 only vertically, 2 only horizontally, 3 not at
  // all.
  const bool mirrorH = !(orientation & 1), mirrorV = !(orientation & 2);
  auto bubble = std::make_shared<ui::BubbleView>();
  ui::Rect b = label->frame().outset(kInset);
  // Above the anchor, the bubble sits at the region's bottom, next to the anchor.
  if (orientation == 2 || orientation == 3) b.y = frame.maxY() - b.height;
  bubble->setFrame(b);
  bubble->setImageName("yellowchatboxwithx.png");
  bubble->setStretchCaps(kCap, kCap);
  bubble->setMirrored(mirrorH, mirrorV);
  bubble->setUserInteractionEnabled(false);
  hint->addSubview(bubble);

  // Off the bubble's centre by an eighth of the inset, away from the pointing corner.
  const double shift = static_cast<int>(kInset) / 8;
  ui::Point c = b.center();
  // With kInset 44, the integer division gives a shift of 5 points.
  c.x += mirrorH ? shift : -shift;
  c.y += mirrorV ? shift : -shift;
  label->setCenter(c);
  label->setBackgroundColor(ui::Color::clear());
  hint->addSubview(label);

  auto close = std::make_shared<ui::Button>();
  const double side = kInset;
  const bool right = orientation == 1 || orientation == 3;
  const bool top = orientation == 2 || orientation == 3;
  // Placed in the bubble corner given by the orientation, 44 points square.
  close->setFrame({right ? b.maxX() - side : b.x, top ? b.y : b.maxY() - side, side, side});
  close->setShowsTouchWhenHighlighted(true);
  close->setAccessibilityLabel("Close");
  close->setIdentifier("hintClose");
  std::weak_ptr<ui::View> weak = hint;
  // A weak capture, so the button's action does not itself keep the hint alive.
  close->addAction(ui::ControlEvent::TouchUpInside, [weak] {
    if (auto h = weak.lock()) static_cast<QNHintView&>(*h).dismiss();
  });
  hint->addSubview(close);

  // Fades in from 0 to 1 over 500 ms.
  hint->animate({ui::Animation::Property::Alpha, 0, 1, 500, ui::Animation::Curve::EaseInOut});
  return hint;
}

void QNHintView::touched(ui::Point /*p*/) {
  flash();
}

void QNHintView::flash() {
  setScale(1.1);
  animate({ui::Animation::Property::Scale, 1.1, 1.0, 250, ui::Animation::Curve::EaseInOut});
  // Dismisses exactly on the 20th flash; touches during the fade-out flash again without a second
  // dismissal.
  if (++numFlashes_ == kFlashesBeforeDismiss) dismiss();
}

void QNHintView::dismiss() {
  std::weak_ptr<ui::View> weak = weak_from_this();
  // Fades from the current alpha, so dismissing during the fade-in starts from where it is.
  animate({ui::Animation::Property::Alpha, alpha(), 0, 250, ui::Animation::Curve::EaseInOut},
          [weak] {
            if (auto self = weak.lock()) self->removeFromSuperview();
          });
}

}  // namespace qn
