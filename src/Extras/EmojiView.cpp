/*
 * Turns a press on an emoji button into either a click or a drag toward the name, and reports it
 * to a weakly held delegate. A press records the start point. It then either draws an enlarged
 * copy in the drag layer and hides this view, or scales the view itself. Moves switch dragging_ on
 * and off by vertical distance. An end or a cancel goes through finish, which puts the view back
 * before telling the delegate. started_ stays true from the press until finish, so later moves and
 * ends are ignored.
 */
#include "Extras/EmojiView.h"

#include <cmath>
#include <utility>

#include "Extras/EmojiName.h"

namespace qn {

namespace {
constexpr double kStartDragPoints = 2;
// A release this close to the press, with no drag, is a click.
constexpr double kClickPoints = 4;
constexpr int kPickUpMs = 100;
constexpr double kLiftedScale = 1.6;
}  // namespace

EmojiView::EmojiView(char16_t code, std::weak_ptr<EmojiViewDelegate> delegate)
    : code_(code), delegate_(std::move(delegate)) {
  setTag(code);
  setTitle(utf8(std::u16string(1, code)));
  setFont(ui::Font::system(24));
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
  setAccessibilityLabel(utf8(std::u16string(1, code)));
  // The keyboard's press (a click comes through the touches instead).
  addAction(ui::ControlEvent::TouchUpInside, [this] {
    if (auto d = delegate_.lock()) d->emojiViewClicked(*this);
  });
}

EmojiView::~EmojiView() {
  dropLifted();
}

void EmojiView::touchesBegan(ui::Point p) {
  dragStart_ = p;
  // Saved so that finish can return the view to its grid cell.
  oldCenter_ = frame().center();
  started_ = true;
  dragging_ = false;
  if (auto* parent = superview()) parent->bringSubviewToFront(*this);
  // The !lifted_ test stops a second press from adding another copy.
  if (auto layer = dragLayer_.lock(); layer && !lifted_) {
    lifted_ = std::make_shared<ui::Button>();
    lifted_->setIdentifier("draggedEmoji");
    lifted_->setTitle(currentTitle());
    lifted_->setFont(ui::Font::system(font().size * kLiftedScale));
    lifted_->setBackgroundColor(ui::Color::clear());
    lifted_->setOpaque(false);
    lifted_->setUserInteractionEnabled(false);  // the touch stays with this view
    lifted_->setFrame({0, 0, frame().width * kLiftedScale, frame().height * kLiftedScale});
    layer->addSubview(lifted_);
    setAlpha(0);
  } else {
    animate({ui::Animation::Property::Scale, 1, kLiftedScale, kPickUpMs});
  }
  showHeld(p);
}

void EmojiView::touchesMoved(ui::Point p) {
  if (!started_) return;
  if (!dragging_ && p.y < dragStart_.y - kStartDragPoints) {
    dragging_ = true;
  } else if (dragging_ && p.y > dragStart_.y + frame().height) {
    dragging_ = false;
    if (auto d = delegate_.lock()) d->emojiViewFinished(this, false);
  }
  showHeld(p);
  if (dragging_)
    if (auto d = delegate_.lock()) d->emojiViewDraggedTo(*this, p);
}

void EmojiView::showHeld(ui::Point p) {
  setCenter(p);
  const double alpha = dragging_ ? 0.5 : 1;
  auto layer = dragLayer_.lock();
  if (!lifted_ || !layer || !superview()) {
    setAlpha(alpha);
    return;
  }
  const ui::Point inWindow = superview()->convertToWindow(p);
  const ui::Point origin = layer->convertToWindow({0, 0});
  lifted_->setCenter({inWindow.x - origin.x, inWindow.y - origin.y});
  lifted_->setAlpha(alpha);
}

void EmojiView::dropLifted() {
  if (lifted_) lifted_->removeFromSuperview();
  lifted_.reset();
}

void EmojiView::touchesEnded(ui::Point p) {
  // A click is a release with no drag on and within 4 points of the press on both axes. So a
  // cancelled drag that is brought back to the start also counts as a click.
  finish(!dragging_ && std::abs(p.x - dragStart_.x) <= kClickPoints &&
         std::abs(p.y - dragStart_.y) <= kClickPoints);
}

void EmojiView::finish(bool clicked) {
  if (!started_) return;
  started_ = false;
  const bool dropped = std::exchange(dragging_, false);
  // Back in its place first: the delegate may rebuild the page.
  if (lifted_)
    dropLifted();
  else
    animate({ui::Animation::Property::Scale, kLiftedScale, 1, kPickUpMs});
  setCenter(oldCenter_);
  setAlpha(1);
  if (auto d = delegate_.lock()) {
    if (clicked)
      d->emojiViewClicked(*this);
    else
      d->emojiViewFinished(this, dropped);
  }
}

void EmojiView::touchesCancelled() {
  // Cleared first so that finish reports dropped as false.
  dragging_ = false;
  finish(false);
}

}  // namespace qn
