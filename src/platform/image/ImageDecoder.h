#pragma once
// Turns the bytes of a picture that came from outside (PNG, JPEG, GIF and the other formats
// Qt reads) into a decoded image, within fixed bounds: the encoded size, the pixel size and
// the memory the decoder may take. Anything outside them, or anything that does not decode,
// is no image. Safe on any thread.
#include <memory>
#include <string_view>

#include "platform/ui/Image.h"

namespace qn {

struct ImageLimits {
  std::size_t maxEncodedBytes = 4u << 20;
  int maxSide = 4096;        // pixels, either way
  int maxAllocationMb = 64;  // what the decoder may allocate for one image
};

std::shared_ptr<const ui::Image> decodeImage(std::string_view bytes,
                                             const ImageLimits& limits = {});

}  // namespace qn
