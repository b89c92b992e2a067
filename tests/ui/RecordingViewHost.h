#pragma once
// A view host that draws nothing and remembers the animations it was asked to play.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace qn::test {

class RecordingViewHost : public ui::ViewHost {
 public:
  struct Played {
    const ui::View* view;
    ui::Animation animation;
  };
  void viewChanged(ui::View&) override { ++changes; }
  void animationStarted(ui::View& v, const ui::Animation& a) override { played.push_back({&v, a}); }
  void viewDestroyed(const ui::View&) override {}
  void announce(const std::string& text) override { announcements.push_back(text); }

  int alphaAnimationsOf(const ui::View* v, double to) const {
    int n = 0;
    for (const auto& p : played)
      n += p.view == v && p.animation.property == ui::Animation::Property::Alpha &&
           p.animation.to == to;
    return n;
  }

  int changes = 0;
  std::vector<Played> played;
  std::vector<std::string> announcements;
};

// A recording host installed for one scope: the process has no host again after it, however
// the scope ends.
struct RecordingHostScope {
  RecordingHostScope() { ui::ViewHost::setCurrent(host); }
  ~RecordingHostScope() { ui::ViewHost::setCurrent(nullptr); }
  RecordingHostScope(const RecordingHostScope&) = delete;
  RecordingHostScope& operator=(const RecordingHostScope&) = delete;
  std::shared_ptr<RecordingViewHost> host = std::make_shared<RecordingViewHost>();
};

}  // namespace qn::test
