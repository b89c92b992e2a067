#include "platform/ui/ViewHost.h"

namespace qn::ui {

namespace {
// Main thread only, like the views themselves.
std::shared_ptr<ViewHost>& host() {
  static std::shared_ptr<ViewHost> h;
  return h;
}
}  // namespace

ViewHost* ViewHost::current() {
  return host().get();
}

void ViewHost::setCurrent(std::shared_ptr<ViewHost> h) {
  host() = std::move(h);
}

}  // namespace qn::ui
