/*
 * Implements the switch, slider, segmented control and activity indicator. The set methods only
 * change state and call changed(), while the user methods check isEnabled, go through the same
 * setters and report ValueChanged only when the value really moved.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>

namespace qn::ui {

void Switch::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  changed();
}

void Switch::userToggled(bool on) {
  if (!isEnabled() || on == on_) return;
  setOn(on);
  sendActions(ControlEvent::ValueChanged);
}

void Slider::setRange(double min, double max) {
  // Swapped bounds are reordered and the current value is clamped into the new range: setRange(5,
  // 2) on value 7 gives range 2 to 5 and value 5.
  min_ = std::min(min, max);
  max_ = std::max(min, max);
  setValue(value_);
}

void Slider::setValue(double v) {
  v = std::clamp(v, min_, max_);
  if (v == value_) return;
  value_ = v;
  changed();
}

void Slider::userMoved(double v) {
  // The value before is kept so a move clamped back to the same value sends nothing.
  double before = value_;
  if (!isEnabled()) return;
  setValue(v);
  if (value_ != before) sendActions(ControlEvent::ValueChanged);
}

void Slider::setSteps(double step, double pageStep) {
  step_ = std::max(0.0, step);
  pageStep_ = std::max(0.0, pageStep);
}

double Slider::step() const {
  // With range 0 to 10 and no steps set, an arrow moves 0.5 and a page moves 2.
  return step_ > 0 ? step_ : (max_ - min_) / 20;
}

double Slider::pageStep() const {
  return pageStep_ > 0 ? pageStep_ : (max_ - min_) / 5;
}

double Slider::valueAfterSteps(int steps, bool page) const {
  const double unit = step();
  if (unit <= 0 || steps == 0) return value_;
  // From the last mark behind the value in the direction of travel; marks within a
  // thousandth of a step count as reached, as values come back rounded.
  const double at = (value_ - min_) / unit;
  const double tolerance = 1e-3;
  // With range 0 to 10, step 1 and value 3.5, up takes mark 3 and lands on 4, down takes mark 4
  // and lands on 3; a value of 2.9996 counts as mark 3, so up goes to 4.
  const double mark = steps > 0 ? std::floor(at + tolerance) : std::ceil(at - tolerance);
  // A page is a whole number of steps, at least one: pageStep 2.4 over step 1 rounds to 2 steps.
  const double perStep = page ? std::max(1.0, std::round(pageStep() / unit)) : 1.0;
  return std::clamp(min_ + (mark + steps * perStep) * unit, min_, max_);
}

void SegmentedControl::setTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  // New titles re-enable every segment and drop a selection beyond the new count.
  enabled_.assign(titles_.size(), true);
  if (selected_ >= static_cast<int>(titles_.size())) selected_ = -1;
  changed();
}

void SegmentedControl::setSelectedIndex(int index) {
  // Any index out of range, including one below -1, clears the selection.
  if (index < -1 || index >= static_cast<int>(titles_.size())) index = -1;
  if (index == selected_) return;
  selected_ = index;
  changed();
}

void SegmentedControl::setSegmentEnabled(int index, bool on) {
  if (index < 0 || index >= static_cast<int>(enabled_.size())) return;
  enabled_[static_cast<std::size_t>(index)] = on;
  changed();
}

bool SegmentedControl::isSegmentEnabled(int index) const {
  return index >= 0 && index < static_cast<int>(enabled_.size()) &&
         enabled_[static_cast<std::size_t>(index)];
}

void SegmentedControl::userSelected(int index) {
  if (!isEnabled() || !isSegmentEnabled(index)) return;
  if (index != selected_) {
    setSelectedIndex(index);
    sendActions(ControlEvent::ValueChanged);
  }
  sendActions(ControlEvent::TouchUpInside);
}

ActivityIndicator::ActivityIndicator(Style style) : style_(style) {
  double side = style == Style::LargeWhite ? 37 : 20;
  setFrame({0, 0, side, side});
  setHidden(true);
  setUserInteractionEnabled(false);
}

void ActivityIndicator::startAnimating() {
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  changed();
}

void ActivityIndicator::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  changed();
}

void ActivityIndicator::setHidesWhenStopped(bool on) {
  hidesWhenStopped_ = on;
  if (on && !animating_) setHidden(true);
}

}  // namespace qn::ui
