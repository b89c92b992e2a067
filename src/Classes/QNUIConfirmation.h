#pragma once
// A yes/no question in an alert: the cancel button is index 0, the accept button index 1.
// After the person answers, the chosen operation runs; the object is held until then.
#include <any>
#include <functional>
#include <memory>
#include <string>

namespace qn {

class QNUIConfirmation : public std::enable_shared_from_this<QNUIConfirmation> {
 public:
  using Operation = std::function<void()>;

  // Shows the alert at once.
  static std::shared_ptr<QNUIConfirmation> confirmationWithAlert(
      const std::string& message, std::any object, Operation acceptSelector,
      Operation cancelSelector, const std::string& acceptButton, const std::string& cancelButton);
  // The same with "Yes" and "No".
  static std::shared_ptr<QNUIConfirmation> confirmationWithAlert(const std::string& message,
                                                                 std::any object,
                                                                 Operation acceptSelector,
                                                                 Operation cancelSelector);

  // 1 accepts, 0 cancels, anything else does nothing; a missing operation is skipped.
  void alertViewDidDismiss(int buttonIndex);

  std::any object;
  Operation acceptSelector, cancelSelector;
};

}  // namespace qn
