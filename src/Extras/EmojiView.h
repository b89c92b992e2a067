#pragma once
// The draggable emoji of the emoji name editor, and the name label that deletes an emoji
// when touched. Dragging: a press picks the emoji up; moving it more than 2 points above
// where the press began starts a drag (half transparent) that previews the insertion in the
// name; pulling it back down more than its own height below the start cancels the drag (it
// may start again); the release inserts when a drag is on; a release where the press began
// (a click) adds the emoji at the end; any other release fails. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace qn {

class EmojiView;

class EmojiViewDelegate {
 public:
  virtual ~EmojiViewDelegate() = default;
  // While dragging: the touch, in the emoji's superview.
  virtual void emojiViewDraggedTo(EmojiView& view, ui::Point point) = 0;
  // A drop (with the view) or a deletion (without); `result` false for a failed drop.
  virtual void emojiViewFinished(EmojiView* view, bool result) = 0;
  // A click on the emoji, or the keyboard's press of it: as a mouse and a keyboard expect,
  // it is added (at the end of the name).
  virtual void emojiViewClicked(EmojiView& view) = 0;
};

class EmojiView : public ui::Button {
 public:
  EmojiView(char16_t code, std::weak_ptr<EmojiViewDelegate> delegate);
  ~EmojiView() override;
  char16_t code() const { return code_; }
  // While held, the emoji is drawn under the finger by a copy in `layer` (the whole
  // editor), which the grid does not clip; this view stays in the grid, unseen, and keeps
  // the touch. Without a layer the view itself is drawn where it is moved.
  void setDragLayer(std::weak_ptr<ui::View> layer) { dragLayer_ = std::move(layer); }
  bool isDragging() const { return dragging_; }
  bool isStarted() const { return started_; }

  bool tracksTouches() const override { return true; }
  void touchesBegan(ui::Point p) override;
  void touchesMoved(ui::Point p) override;
  void touchesEnded(ui::Point p) override;
  void touchesCancelled() override;

 private:
  // The held emoji at `p` (in the superview), half transparent while dragging.
  void showHeld(ui::Point p);
  void dropLifted();
  void finish(bool clicked);

  char16_t code_;
  std::weak_ptr<EmojiViewDelegate> delegate_;
  std::weak_ptr<ui::View> dragLayer_;
  std::shared_ptr<ui::Button> lifted_;  // the copy drawn in the layer while held
  bool started_ = false, dragging_ = false;
  ui::Point dragStart_, oldCenter_;
};

// The name; a touch on it reports where, for deleting the emoji there.
class EmojiNameLabel : public ui::Label {
 public:
  EmojiNameLabel() { setUserInteractionEnabled(true); }
  std::function<void(double x)> onTouch;
  void touched(ui::Point p) override {
    if (onTouch) onTouch(p.x);
  }
};

}  // namespace qn
