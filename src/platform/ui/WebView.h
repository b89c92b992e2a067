#pragma once
// A web page by address. The desktop renderer shows the address with a way to open it in the
// person's browser; nothing is loaded inside the app.
#include <functional>
#include <string>

#include "platform/ui/View.h"

namespace qn::ui {

class WebView : public View {
 public:
  Kind kind() const override { return Kind::WebView; }
  const std::string& url() const { return url_; }
  void loadURL(std::string url) {
    url_ = std::move(url);
    ++loads_;
    changed();
  }
  int loadCount() const { return loads_; }

 private:
  std::string url_;
  int loads_ = 0;
};

}  // namespace qn::ui
