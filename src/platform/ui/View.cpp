/*
 * Holds a tree of views in which each parent owns its children through shared_ptr and each child
 * points back through a raw parent_. attach and removeFromSuperview keep the two sides in step.
 * Setters store the value and report it through changed() to the current ViewHost, if there is
 * one. Coordinates are relative to the parent's frame origin. convertToWindow and hitTest walk
 * these frame offsets up and down the tree, and isReachable combines the two.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/Window.h"

namespace qn::ui {

View::~View() {
  // Children outlive us only if someone else holds them; they must not point back.
  for (auto& child : children_) child->parent_ = nullptr;
  if (auto* host = ViewHost::current()) host->viewDestroyed(*this);
}

void View::changed() {
  QN_CHECK_MAIN_THREAD();
  if (auto* host = ViewHost::current()) host->viewChanged(*this);
}

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  // A frame that only moves does not lay out the children again; only a change of size does.
  bool resized = frame.size() != frame_.size();
  frame_ = frame;
  if (resized) layoutSubviews();
  changed();
}

void View::setFillsSuperview(bool fills) {
  fillsSuperview_ = fills;
  // Turning the flag off leaves the current frame as it is.
  if (fills && parent_) setFrame(parent_->bounds());
}

void View::setAlpha(double alpha) {
  // The comparison comes after clamping, so setting 1.5 on a view already at 1 sends no change.
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha == alpha_) return;
  alpha_ = alpha;
  changed();
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  changed();
}

void View::setScale(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  changed();
}

void View::setBackgroundColor(const Color& c) {
  background_ = c;
  changed();
}

void View::setCornerRadius(double r) {
  cornerRadius_ = r;
  changed();
}

void View::setBorder(double width, const Color& color) {
  borderWidth_ = width;
  borderColor_ = color;
  changed();
}

void View::setOpaque(bool opaque) {
  opaque_ = opaque;
  changed();
}

void View::setUserInteractionEnabled(bool on) {
  interactive_ = on;
  changed();
}

void View::setAccessibilityLabel(std::string label) {
  a11yLabel_ = std::move(label);
  changed();
}

void View::setAccessibilityHint(std::string hint) {
  a11yHint_ = std::move(hint);
  changed();
}

void View::setAccessibilityTraits(std::uint32_t traits) {
  a11yTraits_ = traits;
  changed();
}

void View::addSubview(std::shared_ptr<View> child) {
  QN_CHECK_MAIN_THREAD();
  attach(std::move(child), children_.size());
}

void View::insertSubview(std::shared_ptr<View> child, std::size_t index) {
  QN_CHECK_MAIN_THREAD();
  attach(std::move(child), std::min(index, children_.size()));
}

void View::attach(std::shared_ptr<View> child, std::size_t index) {
  // Refuses null, the view itself, and any ancestor, since adding one of those would make a cycle.
  if (!child || child.get() == this || isDescendantOf(*child)) return;
  if (child->parent_ == this) {
    // Re-adding moves the child to its new place, as the platform does.
    auto it = std::find(children_.begin(), children_.end(), child);
    std::size_t old = static_cast<std::size_t>(it - children_.begin());
    children_.erase(it);
    // The index counts positions in the list before removal. With [A, B, C], moving A to 2 erases
    // A, lowers the index to 1, and gives [B, A, C], so A lands before C.
    if (old < index) --index;
  } else {
    // A child is removed from any other parent before it joins this one.
    child->removeFromSuperview();
  }
  child->parent_ = this;
  children_.insert(
      children_.begin() + static_cast<std::ptrdiff_t>(std::min(index, children_.size())), child);
  if (child->fillsSuperview_) child->setFrame(bounds());
  changed();
}

void View::removeFromSuperview() {
  QN_CHECK_MAIN_THREAD();
  View* parent = parent_;
  if (!parent) return;
  // shared_from_this needs the view to be owned by a shared_ptr, which is why views must come from
  // std::make_shared.
  auto self = shared_from_this();  // keep us alive until we are out of the list
  auto& siblings = parent->children_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  parent_ = nullptr;
  // The former parent is the one marked changed, since its list of children is what changed.
  parent->changed();
}

void View::bringSubviewToFront(View& child) {
  // Re-adding an existing child moves it to the end, and the end is the front for hitTest.
  if (child.parent_ == this) addSubview(child.shared_from_this());
}

bool View::isDescendantOf(const View& ancestor) const {
  for (const View* v = this; v; v = v->parent_)
    if (v == &ancestor) return true;
  return false;
}

Window* View::window() const {
  const View* root = this;
  while (root->parent_) root = root->parent_;
  // A tree whose root is not a Window has no window, so this returns nullptr.
  return dynamic_cast<Window*>(const_cast<View*>(root));
}

View* View::find(std::string_view id) {
  if (identifier_ == id) return this;
  for (auto& child : children_)
    if (auto* found = child->find(id)) return found;
  return nullptr;
}

Point View::convertToWindow(Point p) const {
  // The root's own frame is never added, because the loop stops at the view that has no parent.
  for (const View* v = this; v && v->parent_; v = v->parent_) {
    p.x += v->frame_.x;
    p.y += v->frame_.y;
  }
  return p;
}

View* View::hitTest(Point p) {
  // A view that fails these tests hides its whole subtree from hits, including children that reach
  // outside its bounds.
  if (hidden_ || alpha_ < 0.01 || !interactive_ || !bounds().contains(p)) return nullptr;
  // The last child in the list is drawn on top, so it is tested first.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    auto& child = *it;
    if (auto* hit = child->hitTest({p.x - child->frame_.x, p.y - child->frame_.y})) return hit;
  }
  return this;
}

bool View::isReachable() const {
  Window* w = window();
  if (!w) return false;
  const Rect b = bounds();
  // Only the centre is tested. A 100x40 view is probed at (50, 20) in its own coordinates.
  View* hit = static_cast<View*>(w)->hitTest(convertToWindow({b.width / 2, b.height / 2}));
  return hit && (hit == this || hit->isDescendantOf(*this));
}

void View::layoutSubviews() {
  for (auto& child : children_)
    if (child->fillsSuperview_) child->setFrame(bounds());
}

void View::animate(const Animation& a, std::function<void()> done) {
  QN_CHECK_MAIN_THREAD();
  switch (a.property) {
    case Animation::Property::Alpha:
      setAlpha(a.to);
      break;
    case Animation::Property::Scale:
      setScale(a.to);
      break;
    case Animation::Property::Frame:
      setFrame(a.toFrame);
      break;
    case Animation::Property::Background:
      setBackgroundColor(a.toColor);
      break;
    // Flip changes no property, but the host is still told that the animation started.
    case Animation::Property::Flip:
      break;
  }
  if (auto* host = ViewHost::current()) host->animationStarted(*this, a);
  if (!done) return;
  const int totalMs = std::max(0, a.delayMs) + std::max(0, a.durationMs);
  // Negative delays and durations count as zero. With no main loop, or with no time to wait, done
  // runs at once, inside this call.
  if (!RunLoop::hasMain() || totalMs <= 0) {
    done();
    return;
  }
  // The completion keeps the view alive, as the platform's animation does.
  RunLoop::main().postAfter(Duration(totalMs),
                            [self = shared_from_this(), done = std::move(done)] { done(); });
}

}  // namespace qn::ui
