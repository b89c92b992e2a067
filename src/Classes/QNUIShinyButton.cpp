#include "Classes/QNUIShinyButton.h"

namespace qn {

QNUIShinyButton::QNUIShinyButton() {
  initLayers();
}

void QNUIShinyButton::initLayers() {
  initBorder();
  if (kGlossyLook) addShineLayer();
  addHighlightLayer();
}

void QNUIShinyButton::initBorder() {
  setCornerRadius(8);
  setBorder(1, ui::Color::white(0.5, 0.5));
}

void QNUIShinyButton::addShineLayer() {
  setGloss(shineStops());
}

void QNUIShinyButton::addHighlightLayer() {
  // Drawn from the button's current size each time, so it covers the face after any relayout.
  setHighlightOverlay(ui::Color::rgba(0.5, 0.5, 0.5, 0.75));
}

std::vector<ui::GradientStop> QNUIShinyButton::shineStops() {
  return {{0.0, ui::Color::white(1.0, 0.5)},
          {0.5, ui::Color::white(1.0, 0.25)},
          {0.5, ui::Color::white(0.75, 0.25)},
          {0.8, ui::Color::white(0.4, 0.25)},
          {1.0, ui::Color::white(1.0, 0.5)}};
}

}  // namespace qn
