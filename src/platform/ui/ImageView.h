#pragma once
// Image views: a named image from the resource folder's images, optionally stretched with
// fixed caps (the middle stretches), mirrored or repeated as a pattern; or a decoded image. The
// bubble is an image view that the renderer draws itself when the image is not installed.
#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace qn::ui {

class ImageView : public View {
 public:
  // Image views let touches through to what is under them, as the platform's do.
  ImageView() { setUserInteractionEnabled(false); }
  Kind kind() const override { return Kind::ImageView; }

  const std::string& imageName() const { return image_; }
  void setImageName(std::string name);
  // Caps in points that keep their size when the image is stretched (0: scale the whole).
  double leftCap() const { return leftCap_; }
  double topCap() const { return topCap_; }
  void setStretchCaps(double left, double top);
  bool mirroredHorizontally() const { return mirrorH_; }
  bool mirroredVertically() const { return mirrorV_; }
  void setMirrored(bool horizontally, bool vertically);
  // Repeats the named image at its own size across the view (a pattern), instead of scaling.
  bool isTiled() const { return tiled_; }
  void setTiled(bool tiled);
  // A decoded image to show in place of the named one (null: the named one).
  const std::shared_ptr<const Image>& image() const { return decoded_; }
  void setImage(std::shared_ptr<const Image> image);

 private:
  std::string image_;
  std::shared_ptr<const Image> decoded_;
  bool tiled_ = false;
  double leftCap_ = 0, topCap_ = 0;
  bool mirrorH_ = false, mirrorV_ = false;
};

// A speech bubble whose tail points out of its bottom-right corner and whose close mark sits
// at its top-right corner, unless mirrored.
class BubbleView : public ImageView {
 public:
  Kind kind() const override { return Kind::Bubble; }
};

}  // namespace qn::ui
