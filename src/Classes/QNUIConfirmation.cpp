#include "Classes/QNUIConfirmation.h"

#include "platform/Alerts.h"
#include "platform/Localization.h"

namespace qn {

std::shared_ptr<QNUIConfirmation> QNUIConfirmation::confirmationWithAlert(
    const std::string& message, std::any object, Operation acceptSelector, Operation cancelSelector,
    const std::string& acceptButton, const std::string& cancelButton) {
  auto c = std::make_shared<QNUIConfirmation>();
  c->object = std::move(object);
  c->acceptSelector = std::move(acceptSelector);
  c->cancelSelector = std::move(cancelSelector);
  Alert alert;
  alert.message = message;
  alert.buttons = {cancelButton, acceptButton};
  alert.cancelButtonIndex = 0;
  // The alert's callback holds the confirmation (and so the object) until it is answered.
  AlertPresenter::shared().show(std::move(alert),
                                [c](int index) { c->alertViewDidDismiss(index); });
  return c;
}

std::shared_ptr<QNUIConfirmation> QNUIConfirmation::confirmationWithAlert(
    const std::string& message, std::any object, Operation acceptSelector,
    Operation cancelSelector) {
  // A word missing from the table shows as itself, never as an empty button.
  return confirmationWithAlert(message, std::move(object), std::move(acceptSelector),
                               std::move(cancelSelector), localized("Yes", "Yes", "Localizable"),
                               localized("No", "No", "Localizable"));
}

void QNUIConfirmation::alertViewDidDismiss(int buttonIndex) {
  auto self = shared_from_this();
  if (buttonIndex == 1 && acceptSelector)
    acceptSelector();
  else if (buttonIndex == 0 && cancelSelector)
    cancelSelector();
  // Answered: let go of the object now, as the dialog is gone.
  object.reset();
  acceptSelector = nullptr;
  cancelSelector = nullptr;
}

}  // namespace qn
