#pragma once
// Shares a link on the desktop: a small dialog showing it, with "Copy link" (the clipboard)
// and "Open" (the desktop's browser).
#include "platform/Share.h"

namespace qn::qt {

class QtShareService : public ShareService {
 public:
  bool available() const override { return true; }
  void share(const std::string& text, const std::string& url) override;
};

}  // namespace qn::qt
