/*
 * Stores an image view's name, stretch caps, mirroring and tiling, each setter followed by
 * changed(); setImage keeps a shared reference to a decoded image alongside the name instead of
 * replacing it.
 */
#include "platform/ui/ImageView.h"

namespace qn::ui {

void ImageView::setImageName(std::string name) {
  image_ = std::move(name);
  changed();
}

void ImageView::setStretchCaps(double left, double top) {
  leftCap_ = left;
  topCap_ = top;
  changed();
}

void ImageView::setMirrored(bool horizontally, bool vertically) {
  mirrorH_ = horizontally;
  mirrorV_ = vertically;
  changed();
}

void ImageView::setTiled(bool tiled) {
  tiled_ = tiled;
  changed();
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  decoded_ = std::move(image);
  changed();
}

}  // namespace qn::ui
