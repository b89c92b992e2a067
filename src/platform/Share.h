#pragma once
// Offers a link to the person. The desktop shows it with "Copy link" and "Open in browser";
// headless runs have none installed and cannot share. Main thread only.
#include <memory>
#include <string>

namespace qn {

class ShareService {
 public:
  virtual ~ShareService() = default;
  virtual bool available() const = 0;
  virtual void share(const std::string& text, const std::string& url) = 0;

  // The installed service; none when nothing was installed.
  static ShareService* shared();
  static void setShared(std::shared_ptr<ShareService> service);
};

}  // namespace qn
