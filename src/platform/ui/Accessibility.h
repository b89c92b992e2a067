#pragma once
// Spoken announcements for screen-reader users. The renderer hands them to the desktop's
// accessibility layer; headless, the last one is kept for whoever wants to read it.
#include <string>

namespace qn::ui {

void postAccessibilityAnnouncement(const std::string& text);
const std::string& lastAccessibilityAnnouncement();

}  // namespace qn::ui
