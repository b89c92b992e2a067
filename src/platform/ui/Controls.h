#pragma once
// The small value controls: switch, slider, segmented control, and the activity indicator.
// Each user change reports ValueChanged; changes from code report nothing. A tap on an
// enabled segment also reports TouchUpInside, the selected one's included.
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace qn::ui {

class Switch : public Control {
 public:
  Kind kind() const override { return Kind::Switch; }
  bool isOn() const { return on_; }
  void setOn(bool on);
  void userToggled(bool on);

 private:
  bool on_ = false;
};

class Slider : public Control {
 public:
  Kind kind() const override { return Kind::Slider; }
  double value() const { return value_; }
  double minimum() const { return min_; }
  double maximum() const { return max_; }
  void setRange(double min, double max);
  void setValue(double v);  // clamped to the range
  void userMoved(double v);

  // The keyboard's steps, in the slider's own units: an arrow key moves by `step`, Page Up
  // and Page Down by `pageStep`. Unset (0): a twentieth and a fifth of the range.
  void setSteps(double step, double pageStep);
  double step() const;
  double pageStep() const;
  // Where a key takes the value: `steps` steps (or pages) up, negative down, landing on a
  // mark (a multiple of the step from the minimum): a value between two marks goes to the
  // next mark, not past it.
  double valueAfterSteps(int steps, bool page) const;

 private:
  double value_ = 0, min_ = 0, max_ = 1;
  double step_ = 0, pageStep_ = 0;
};

class SegmentedControl : public Control {
 public:
  Kind kind() const override { return Kind::SegmentedControl; }
  const std::vector<std::string>& titles() const { return titles_; }
  void setTitles(std::vector<std::string> titles);
  int selectedIndex() const { return selected_; }  // -1: none
  void setSelectedIndex(int index);
  void setSegmentEnabled(int index, bool on);
  bool isSegmentEnabled(int index) const;
  void userSelected(int index);

 private:
  std::vector<std::string> titles_;
  std::vector<bool> enabled_;
  int selected_ = -1;
};

class ActivityIndicator : public View {
 public:
  enum class Style { LargeWhite, White, Gray };
  explicit ActivityIndicator(Style style = Style::Gray);
  Kind kind() const override { return Kind::ActivityIndicator; }
  Style style() const { return style_; }
  bool isAnimating() const { return animating_; }
  void startAnimating();
  void stopAnimating();
  // The platform hides a stopped indicator unless told otherwise.
  void setHidesWhenStopped(bool on);

 private:
  Style style_;
  bool animating_ = false, hidesWhenStopped_ = true;
};

}  // namespace qn::ui
