#include "Extras/EmojiView.h"

#include <utility>

#include "Extras/EmojiName.h"

namespace qn {

namespace {
constexpr double kStartDragPoints = 2;
constexpr int kPickUpMs = 100;
}  // namespace

EmojiView::EmojiView(char16_t code, std::weak_ptr<EmojiViewDelegate> delegate)
    : code_(code), delegate_(std::move(delegate)) {
  setTag(code);
  setTitle(utf8(std::u16string(1, code)));
  setFont(ui::Font::system(24));
  setBackgroundColor(ui::Color::clear());
  setOpaque(false);
  setAccessibilityLabel(utf8(std::u16string(1, code)));
}

void EmojiView::touchesBegan(ui::Point p) {
  dragStart_ = p;
  oldCenter_ = frame().center();
  started_ = true;
  dragging_ = false;
  if (auto* parent = superview()) parent->bringSubviewToFront(*this);
  animate({ui::Animation::Property::Scale, 1, 1.6, kPickUpMs});
  setCenter(p);
}

void EmojiView::touchesMoved(ui::Point p) {
  if (!started_) return;
  setCenter(p);
  if (!dragging_ && p.y < dragStart_.y - kStartDragPoints) {
    dragging_ = true;
    setAlpha(0.5);
  } else if (dragging_ && p.y > dragStart_.y + frame().height) {
    dragging_ = false;
    setAlpha(1);
    if (auto d = delegate_.lock()) d->emojiViewFinished(this, false);
  }
  if (dragging_)
    if (auto d = delegate_.lock()) d->emojiViewDraggedTo(*this, p);
}

void EmojiView::touchesEnded(ui::Point) {
  if (!started_) return;
  started_ = false;
  const bool dropped = std::exchange(dragging_, false);
  // Back in its place first: the delegate may rebuild the page.
  animate({ui::Animation::Property::Scale, 1.6, 1, kPickUpMs});
  setCenter(oldCenter_);
  setAlpha(1);
  if (auto d = delegate_.lock()) d->emojiViewFinished(this, dropped);
}

void EmojiView::touchesCancelled() {
  dragging_ = false;
  touchesEnded(dragStart_);
}

}  // namespace qn
