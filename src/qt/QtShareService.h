#pragma once
// Shares a link on the desktop: a small dialog showing it, with "Copy link" (the clipboard)
// and "Open" (the desktop's browser; when none opens it, the dialog comes back saying so).
#include <string>

#include "platform/Share.h"

namespace qn::qt {

class QtShareService : public ShareService {
 public:
  bool available() const override { return true; }
  void share(const std::string& text, const std::string& url) override;
  // The link as the sheet shows it: breakable anywhere, so no part of it is cut off.
  static std::string displayedLink(const std::string& url);

 private:
  static void show(const std::string& text, const std::string& url, bool noBrowser);
};

}  // namespace qn::qt
