/*
 * Keeps the last spoken announcement in a function-local static and passes each new one to the
 * current view host, if there is one.
 */
#include "platform/ui/Accessibility.h"

#include "platform/ui/ViewHost.h"

namespace qn::ui {

namespace {
std::string& last() {
  static std::string text;  // main thread only
  return text;
}
}  // namespace

void postAccessibilityAnnouncement(const std::string& text) {
  // The text is stored before the host check, so it is kept even when no host exists.
  last() = text;
  if (auto* host = ViewHost::current()) host->announce(text);
}

const std::string& lastAccessibilityAnnouncement() {
  return last();
}

}  // namespace qn::ui
