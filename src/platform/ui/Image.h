#pragma once
// A decoded picture held in memory (an image that came over the network rather than from the
// resource folder): 8-bit red, green, blue and alpha per pixel, row after row. Immutable once
// made, so one decoded image can be shared by the cache and the views that show it.
#include <cstdint>
#include <vector>

namespace qn::ui {

struct Image {
  int width = 0, height = 0;       // pixels
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, not premultiplied
};

}  // namespace qn::ui
