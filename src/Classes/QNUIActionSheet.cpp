/*
 * Builds an action sheet's button list and indices from optional titles, shows it, and maps the
 * chosen index to one of three operations. The sheet is kept alive by the presenter's callback
 * until the person picks, and it releases its object only after the chosen operation has run.
 */
#include "Classes/QNUIActionSheet.h"

#include "platform/Alerts.h"
#include "platform/Localization.h"

namespace qn {

std::shared_ptr<QNUIActionSheet> QNUIActionSheet::confirmationWithAlert(
    const std::string& title, std::any object, Operation acceptSelector, Operation cancelSelector,
    Operation destroySelector, const std::optional<std::string>& acceptButton,
    const std::optional<std::string>& cancelButton,
    const std::optional<std::string>& destroyButton) {
  auto s = std::make_shared<QNUIActionSheet>();
  s->title_ = title;
  s->object = std::move(object);
  s->acceptSelector = std::move(acceptSelector);
  s->cancelSelector = std::move(cancelSelector);
  s->destroySelector = std::move(destroySelector);
  // The platform's order: destructive first, the other buttons, Cancel last.
  if (destroyButton) {
    // The destructive button, when given, always takes index 0.
    s->destructiveIndex_ = static_cast<int>(s->buttons_.size());
    s->buttons_.push_back(*destroyButton);
  }
  if (acceptButton) s->buttons_.push_back(*acceptButton);
  if (cancelButton) {
    // With the destroy and cancel titles given and no accept title, the cancel index is 1; with no
    // cancel title it stays -1.
    s->cancelIndex_ = static_cast<int>(s->buttons_.size());
    s->buttons_.push_back(*cancelButton);
  }
  return s;
}

std::shared_ptr<QNUIActionSheet> QNUIActionSheet::confirmationWithAlertAcceptSelector(
    const std::string& title, std::any object, Operation acceptSelector,
    const std::string& acceptButton) {
  // Buttons [accept, Cancel]: index 0 accepts, 1 cancels.
  return confirmationWithAlert(title, std::move(object), std::move(acceptSelector), nullptr,
                               nullptr, acceptButton, localized("Cancel", "Cancel", "Localizable"),
                               std::nullopt);
}

std::shared_ptr<QNUIActionSheet> QNUIActionSheet::confirmationWithAlertDestroySelector(
    const std::string& title, std::any object, Operation destroySelector,
    const std::string& destroyButton) {
  return confirmationWithAlert(title, std::move(object), nullptr, nullptr,
                               std::move(destroySelector), std::nullopt,
                               localized("Cancel", "Cancel", "Localizable"), destroyButton);
}

void QNUIActionSheet::show() {
  Alert alert;
  alert.style = Alert::Style::ActionSheet;
  alert.title = title_;
  alert.buttons = buttons_;
  alert.cancelButtonIndex = cancelIndex_;
  alert.destructiveButtonIndex = destructiveIndex_;
  // The callback holds the sheet until the person picks.
  AlertPresenter::shared().show(std::move(alert), [self = shared_from_this()](int index) {
    self->actionSheetDidDismiss(index);
  });
}

void QNUIActionSheet::actionSheetDidDismiss(int buttonIndex) {
  // Keeps the sheet alive while the operation runs, even if the operation drops its last other
  // reference.
  auto self = shared_from_this();
  Operation op;
  if (buttonIndex == cancelIndex_)
    op = cancelSelector;
  else if (buttonIndex == destructiveIndex_)
    op = destroySelector;
  else
    op = acceptSelector;
  if (op) op();
  // Released after the operation, so the operation can still read the object.
  object.reset();
}

}  // namespace qn
