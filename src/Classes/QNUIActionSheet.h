#pragma once
// A choice in an action sheet: a destructive button first, then the accept button, then
// Cancel. After the person picks, the matching operation runs; the object is held until then.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qn {

class QNUIActionSheet : public std::enable_shared_from_this<QNUIActionSheet> {
 public:
  using Operation = std::function<void()>;

  // A button title that is none leaves that button out. The caller shows the sheet.
  static std::shared_ptr<QNUIActionSheet> confirmationWithAlert(
      const std::string& title, std::any object, Operation acceptSelector, Operation cancelSelector,
      Operation destroySelector, const std::optional<std::string>& acceptButton,
      const std::optional<std::string>& cancelButton,
      const std::optional<std::string>& destroyButton);
  // Accept and "Cancel" only.
  static std::shared_ptr<QNUIActionSheet> confirmationWithAlertAcceptSelector(
      const std::string& title, std::any object, Operation acceptSelector,
      const std::string& acceptButton);
  // Destroy and "Cancel" only.
  static std::shared_ptr<QNUIActionSheet> confirmationWithAlertDestroySelector(
      const std::string& title, std::any object, Operation destroySelector,
      const std::string& destroyButton);

  void show();
  // The cancel index cancels, the destructive index destroys, any other index accepts.
  void actionSheetDidDismiss(int buttonIndex);

  const std::string& title() const { return title_; }
  const std::vector<std::string>& buttons() const { return buttons_; }
  int cancelButtonIndex() const { return cancelIndex_; }
  int destructiveButtonIndex() const { return destructiveIndex_; }

  std::any object;
  Operation cancelSelector, acceptSelector, destroySelector;

 private:
  std::string title_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1, destructiveIndex_ = -1;
};

}  // namespace qn
