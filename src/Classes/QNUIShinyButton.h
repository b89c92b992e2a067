#pragma once
// The rounded, bordered push button with a grey overlay while pressed. The glossy gradient
// of older phone systems is kept as an option; the current look has none.
#include <vector>

#include "platform/ui/Button.h"

namespace qn {

class QNUIShinyButton : public ui::Button {
 public:
  // The look without gloss, as on current phone systems.
  static constexpr bool kGlossyLook = false;

  QNUIShinyButton();

  void initLayers();
  void initBorder();
  void addShineLayer();
  void addHighlightLayer();

  // The gloss: a hard edge across the middle where two stops meet.
  static std::vector<ui::GradientStop> shineStops();
};

}  // namespace qn
