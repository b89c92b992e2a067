#pragma once
// The window: the root of a view tree, showing its root controller's screen and anything
// presented over it. The first window made is the one the app's helpers dim and hint over.
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace qn::ui {

class Window : public View {
 public:
  // A phone screen in portrait, in points.
  static constexpr Rect kPhoneScreen{0, 0, 320, 568};

  explicit Window(const Rect& frame = kPhoneScreen);
  ~Window() override;

  ViewController* rootViewController() const { return root_.get(); }
  void setRootViewController(std::shared_ptr<ViewController> vc);
  // Shows the window; the root screen appears.
  void makeKeyAndVisible();
  bool isVisible() const { return visible_; }

  // The first window still alive, or none.
  static std::shared_ptr<Window> first();
  static std::shared_ptr<Window> make(const Rect& frame = kPhoneScreen);

 private:
  std::shared_ptr<ViewController> root_;
  bool visible_ = false;
};

}  // namespace qn::ui
