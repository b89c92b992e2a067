#pragma once
// A plain view whose children are arranged by a function each time its size changes: the
// containers (navigation, tab bar) and screens built in code use it.
#include <functional>

#include "platform/ui/View.h"

namespace qn::ui {

class LayoutView : public View {
 public:
  void setLayout(std::function<void(LayoutView&)> layout) {
    layout_ = std::move(layout);
    layoutSubviews();
  }
  void layoutSubviews() override {
    View::layoutSubviews();
    if (layout_) layout_(*this);
  }

 private:
  std::function<void(LayoutView&)> layout_;
};

}  // namespace qn::ui
