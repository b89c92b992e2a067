#pragma once
// A hint bubble over the whole window, pointing from an anchor. A touch outside its close
// button makes it flash; the close button or the 20th flash dismisses it.
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qn {

class QNHintView : public ui::View {
 public:
  // Orientation 0 below right of the anchor, 1 below left, 2 above right, 3 above left;
  // any other answers none and shows nothing. Added to the first window.
  static std::shared_ptr<QNHintView> showHintWithText(const std::string& text,
                                                      const ui::View& anchor, int orientation);
  static std::shared_ptr<QNHintView> createHintWithText(const std::string& text,
                                                        const ui::Rect& frame,
                                                        const ui::View& parent, int orientation);

  void dismiss();
  void flash();
  void touched(ui::Point p) override;

  int numFlashes() const { return numFlashes_; }

  static constexpr double kInset = 44;
  static constexpr double kCap = 48;
  static constexpr int kFlashesBeforeDismiss = 20;

 private:
  int numFlashes_ = 0;
};

}  // namespace qn
